#include "setup/setup_job.h"

#include <algorithm>
#include <chrono>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "common/error.h"
#include "common/file_names.h"
#include "common/folder_config.h"
#include "io/folder_lock.h"
#include "io/output_file.h"
#include "io/report_set.h"
#include "setup/background_model.h"
#include "setup/blob_survey.h"
#include "setup/check_picture.h"
#include "setup/template_learner.h"
#include "tracking/foreground.h"
#include "tracking/template_limits.h"
#include "io/picture_file.h"

namespace trailscope {

namespace {

constexpr const char* kBackgroundFile = kBackgroundFileName;
constexpr const char* kMaskFile = kMaskFileName;
constexpr const char* kTemplateFile = kTemplateFileName;
// The animals are counted and learned from this many of the samples: a template and a typical
// area settle well before, and the background needs more samples than they do.
constexpr int kSurveyFrames = 40;

void prepareFolder(const std::filesystem::path& folder) {
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec) throw Error(folder.string() + ": cannot be created (" + ec.message() + ")");
  if (!std::filesystem::is_directory(folder, ec)) {
    throw Error(folder.string() + ": is not a folder");
  }
}

std::vector<uchar> encodePng(const cv::Mat& image, const std::filesystem::path& target) {
  std::vector<uchar> bytes;
  try {
    if (cv::imencode(".png", image, bytes)) return bytes;
  } catch (const cv::Exception& e) {
    throw Error(target.string() + ": PNG encoding failed (" + e.msg + ")");
  }
  throw Error(target.string() + ": PNG encoding failed");
}

cv::Mat loadMask(const std::filesystem::path& path, cv::Size size) {
  const cv::Mat mask = readPicture(path, cv::IMREAD_GRAYSCALE, [&](cv::Size found) {
    if (found == size) return;
    throw Error(path.string() + ": " + sizeText(found) + " does not match the video's " +
                sizeText(size));
  });
  return arenaMask(mask);
}

// The video as the folder's config names it: its file name when it lies in that folder.
std::filesystem::path videoForConfig(const std::filesystem::path& video,
                                     const std::filesystem::path& folder) {
  std::error_code ec;
  const auto videoFolder = std::filesystem::weakly_canonical(
      video.has_parent_path() ? video.parent_path() : std::filesystem::path("."), ec);
  const auto outFolder = std::filesystem::weakly_canonical(folder, ec);
  if (!ec && videoFolder == outFolder) return video.filename();
  const auto relative = std::filesystem::relative(video, folder, ec);
  if (!ec && !relative.empty()) return relative;
  return std::filesystem::absolute(video, ec);
}

// trailscope.ini holds one "key = value" per line with the value trimmed: a name that begins or
// ends with a space, or holds a control character, would not read back as it was written.
void checkNameFitsTheConfig(const std::filesystem::path& video, const std::filesystem::path& name) {
  const std::string text = name.string();
  const bool control = std::any_of(text.begin(), text.end(), [](char c) {
    return static_cast<unsigned char>(c) < 0x20 || c == 0x7f;
  });
  const bool spaced = !text.empty() && (std::isspace(static_cast<unsigned char>(text.front())) ||
                                        std::isspace(static_cast<unsigned char>(text.back())));
  if (!control && !spaced) return;
  throw Error(video.string() + ": a video name " +
              (control ? "holding a control character" : "that begins or ends with a space") +
              " cannot be written into " + kFolderConfigFile + "; rename the video");
}

// trailscope-track refuses a template past the limits of template_limits.h; setup never writes
// one. Animals that large call for a smaller scale of the video, not a shrunk template.
void checkTrackable(const std::filesystem::path& video, const LearnedTemplate& learned,
                    cv::Size frame) {
  cv::Mat blue;
  cv::extractChannel(learned.image, blue, 0);
  const size_t points = static_cast<size_t>(cv::countNonZero(blue));
  std::optional<std::string> problem = templateBoxProblem(learned.image.size(), frame);
  if (!problem) problem = templatePointsProblem(points);
  if (!problem) return;
  throw Error(video.string() + ": the animals are too large for trailscope-track: the template " +
              "learned from them is " + sizeText(learned.image.size()) +
              " quarter-size pixels with " + std::to_string(points) + " set, and " + *problem +
              "; film them from further away or scale the video down");
}

}  // namespace

SetupSummary runSetup(const SetupOptions& options) {
  const auto start = std::chrono::steady_clock::now();
  options.check();
  SetupSummary summary;
  summary.out = options.outPath();
  const std::filesystem::path& out = summary.out;

  const std::filesystem::path configVideo = videoForConfig(options.video, out);
  checkNameFitsTheConfig(options.video, configVideo);

  // Refused before any work: a file the user made is never replaced without --force.
  std::vector<std::string> names = {kBackgroundFile, kTemplateFile, kCheckPictureFile,
                                    kFolderConfigFile};
  std::error_code ec;
  for (const std::string& name : names) {
    if (!options.force && std::filesystem::exists(out / name, ec)) {
      throw Error((out / name).string() + ": already exists (--force replaces it)");
    }
  }
  summary.maskKept = std::filesystem::exists(out / kMaskFile, ec);
  if (!summary.maskKept) names.push_back(kMaskFile);

  // The video is checked first: a bad video is the more likely mistake than a bad folder.
  FrameSamples samples = sampleFrames(options.video, options.samples, options.sampleMemory);
  prepareFolder(out);
  // Opened now so that an unwritable folder (or one a run is writing into) fails before the
  // work; the files are replaced as one set, and removed unless committed.
  const FolderLock lock(out);
  ReportSet set(lock);
  std::vector<OutputFile*> files;
  for (const std::string& name : names) files.push_back(&set.add(name));

  const cv::Size size = samples.frames.front().size();
  summary.frameCount = samples.frameCount;
  summary.width = size.width;
  summary.height = size.height;
  summary.samples = static_cast<int>(samples.frames.size());
  summary.requestedSamples = samples.requested;
  summary.wantedSamples = samples.wanted;
  summary.limitedByMemory = samples.limitedByMemory;
  summary.endedAfter = samples.endedAfter;
  summary.sizeChange = samples.sizeChange;
  summary.holds = samples.holds;
  summary.reading = samples.reading;
  if (size.width < 4 || size.height < 4) {
    throw Error(options.video.string() + ": frames of " + std::to_string(size.width) + "x" +
                std::to_string(size.height) + " are too small (at least 4x4)");
  }

  if (summary.samples < kMinSetupSamples) {
    throw Error(options.video.string() + ": only " + std::to_string(summary.samples) +
                " frames could be read; at least " + std::to_string(kMinSetupSamples) +
                " are needed to learn the empty scene and the animals from");
  }

  const cv::Mat background = estimateBackground(samples.frames, options.statistic);
  const cv::Mat mask =
      summary.maskKept ? loadMask(out / kMaskFile, size) : cv::Mat(size, CV_8UC1, cv::Scalar(255));
  // An arena of no pixel would be reported below as "no animal found", hiding the cause.
  if (summary.maskKept && cv::countNonZero(mask) == 0) {
    throw Error((out / kMaskFile).string() +
                ": the mask covers no pixel: it is all black, so there is no arena to look in");
  }
  std::vector<cv::Mat> surveyed;  // headers sharing the samples' pixels
  std::vector<long long> surveyedIndices;
  for (long long k : evenlySpread(static_cast<long long>(samples.frames.size()), kSurveyFrames)) {
    surveyed.push_back(samples.frames[k]);
    surveyedIndices.push_back(samples.indices[k]);
  }
  const BlobSurvey survey = surveyBlobs(surveyed, background, mask, options.threshold);
  if (survey.typicalArea == 0) {
    throw Error(options.video.string() + ": no animal found: nothing in the " +
                std::to_string(surveyed.size()) + " frames looked at differs from their " +
                backgroundStatisticName(options.statistic) + " background by more than " +
                std::to_string(options.threshold) + " gray levels");
  }
  const LearnedTemplate learned =
      learnTemplate(surveyed, background, mask, options.threshold, survey);
  if (learned.blobsUsed == 0) {
    throw Error(options.video.string() + ": no single animal found to learn the template from " +
                "(every blob is cut by the frame edge or much larger or smaller than the typical " +
                std::to_string(survey.typicalArea) + " quarter-size pixels)");
  }
  if (learned.blobsUsed < kMinTemplateAnimals) {
    throw Error(options.video.string() + ": only " + std::to_string(learned.blobsUsed) +
                " single animals found in the " + std::to_string(surveyed.size()) +
                " frames looked at; at least " + std::to_string(kMinTemplateAnimals) +
                " are needed to learn the body template from");
  }
  checkTrackable(options.video, learned, size);
  summary.typicalArea = survey.typicalArea;
  summary.templateWidth = learned.image.cols;
  summary.templateHeight = learned.image.rows;
  summary.templateBlobs = learned.blobsUsed;
  summary.suggestions = suggestSettings(surveyed, background, mask, options.threshold, survey);

  std::vector<int> animals = survey.animalsPerSample;
  summary.animalsMedian = medianOf(animals);
  summary.animalsMin = *std::min_element(animals.begin(), animals.end());
  summary.animalsMax = *std::max_element(animals.begin(), animals.end());
  // The frame shown is one where the count is the usual one.
  const size_t shown = static_cast<size_t>(
      std::find(animals.begin(), animals.end(), summary.animalsMedian) - animals.begin());

  CheckPictureInputs check;
  check.frame = surveyed[shown];
  check.frameTitle = "frame " + std::to_string(surveyedIndices[shown] + 1) + " of " +
                     std::to_string(samples.frameCount);
  check.background = background;
  check.backgroundTitle = std::string("background: ") + backgroundStatisticName(options.statistic) +
                          " of " + std::to_string(summary.samples) + " frames";
  check.mask = mask;
  check.threshold = options.threshold;
  check.learned = &learned;
  check.survey = &survey;
  check.birthArea = summary.suggestions.birthArea;

  FolderConfig config;
  config.video = configVideo;
  config.threshold = summary.suggestions.threshold;
  config.birthArea = summary.suggestions.birthArea;
  // The recommended method: one track per animal, identities held through contacts.
  config.method = "robust";

  for (OutputFile* file : files) {
    const std::string name = file->target().filename().string();
    if (name == kFolderConfigFile) {
      file->write(config.text());
      continue;
    }
    cv::Mat picture;
    if (name == kBackgroundFile) picture = background;
    if (name == kMaskFile) picture = mask;
    if (name == kTemplateFile) picture = learned.image;
    if (name == kCheckPictureFile) picture = drawCheckPicture(check);
    const std::vector<uchar> bytes = encodePng(picture, file->target());
    file->write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  }
  set.commit();
  summary.written = names;
  summary.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return summary;
}

}  // namespace trailscope
