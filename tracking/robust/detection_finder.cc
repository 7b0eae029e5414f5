#include "tracking/robust/detection_finder.h"

#include <opencv2/imgproc.hpp>
#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <utility>

#include "common/error.h"
#include "tracking/foreground.h"

namespace trailscope {

DetectionFinder::DetectionFinder(std::shared_ptr<const TrackerSetup> setup, int threshold,
                                 int birthArea, const LightOptions& light)
    : setup_(std::move(setup)),
      threshold_(threshold),
      birthArea_(birthArea),
      light_(setup_->background(), setup_->arena(), light),
      arenaPixels_(cv::countNonZero(setup_->arena())) {
  small_.create(setup_->smallSize(), CV_8UC1);
}

const cv::Mat& DetectionFinder::backgroundFor(const cv::Mat& frame, FrameLight& light) {
  fit_ = light_.fit(frame);
  if (!fit_.changed) return setup_->background();
  light = FrameLight::kCompensated;
  light_.relight(fit_, relit_);
  return relit_;
}

std::unique_ptr<Findings> DetectionFinder::makeFindings() const {
  return std::make_unique<DetectionFindings>();
}

void DetectionFinder::find(const cv::Mat& frame, int frameNumber, Findings& out) {
  out.light = find(frame, frameNumber, findingsAs<DetectionFindings>(out).detections);
}

FrameLight DetectionFinder::find(const cv::Mat& frame, int frameNumber,
                                 std::vector<Detection>& out) {
  setup_->checkFrame(frame, frameNumber);
  FrameLight light = FrameLight::kSteady;
  const cv::Mat& background = backgroundFor(frame, light);
  const int foreground = extractForeground(frame, background, threshold_, work_, gray_, small_,
                                           label_, setup_->arena());
  // A change the fit could not follow makes the whole arena foreground: one detection whose
  // split and fit cost grows with its area, and no animal in it. Such a frame gives nothing.
  if (arenaPixels_ > 0 && foreground > light_.options().maxForeground * arenaPixels_) {
    out.clear();
    return FrameLight::kUnusable;
  }
  const int count = labelComponents(small_, components_, areas_, stack_);
  // Component label -> index in `out`, or -1 for the background and components too small.
  slotOf_.assign(static_cast<size_t>(count), -1);
  size_t used = 0;
  for (int label = 1; label < count; ++label) {
    if (areas_[label] > birthArea_) slotOf_[label] = static_cast<int>(used++);
  }
  if (out.size() < used) out.resize(used);
  for (size_t i = 0; i < used; ++i) out[i].pixels.clear();
  // Keeps the pixel buffers of the detections beyond `used` for later frames.
  // The foreground is sparse: each quarter row's runs of cells of kept components are found once,
  // and only their full-size pixels are read, in the four rows the quarter row covers.
  for (int qy = 0; qy < small_.rows; ++qy) {
    const int* label = components_.ptr<int>(qy);
    runs_.clear();
    for (int qx = 0; qx < small_.cols; ++qx) {
      const int slot = slotOf_[label[qx]];
      if (slot < 0) continue;
      if (!runs_.empty() && runs_.back().end == qx && runs_.back().slot == slot) {
        ++runs_.back().end;
      } else {
        runs_.push_back({qx, qx + 1, slot});
      }
    }
    if (runs_.empty()) continue;
    for (int y = 4 * qy; y < 4 * qy + 4; ++y) {
      const uchar* fg = gray_.ptr<uchar>(y);
      for (const CellRun& run : runs_) {
        // Every pixel of the run written, the write position moved on past the foreground ones
        // only: no branch on each pixel, whose outcome the edges of bodies make unpredictable.
        rowPixels_.resize(static_cast<size_t>(4 * (run.end - run.begin)));
        cv::Point* kept = rowPixels_.data();
        for (int x = 4 * run.begin; x < 4 * run.end; ++x) {
          *kept = cv::Point(x, y);
          kept += fg[x] != 0 ? 1 : 0;
        }
        std::vector<cv::Point>& pixels = out[run.slot].pixels;
        pixels.insert(pixels.end(), rowPixels_.data(), kept);
      }
    }
  }
  // A component can hold no full-size pixel (its quarter cells came from the smoothing alone).
  size_t kept = 0;
  for (size_t i = 0; i < used; ++i) {
    if (out[i].pixels.empty()) continue;
    if (kept != i) std::swap(out[kept].pixels, out[i].pixels);
    out[kept].summarise();
    out[kept].cut = false;
    ++kept;
  }
  out.resize(kept);
  measureGrey(frame, out);
  return light;
}

double DetectionFinder::unlit(double sum, double pixels) const {
  return fit_.changed ? (sum - 3.0 * fit_.offset * pixels) / fit_.gain : sum;
}

void DetectionFinder::measureGrey(const cv::Mat& frame, std::vector<Detection>& detections) {
  if (detections.empty()) return;
  // The scene's brightness against the background's, from a sparse grid of pixels off the
  // foreground: a lamp that flickers scales every grey alike.
  const cv::Mat& background = setup_->background();
  double frameSum = 0.0, backgroundSum = 0.0, sampled = 0.0;
  for (int y = 0; y < frame.rows; y += kBrightnessStep) {
    const cv::Vec3b* f = frame.ptr<cv::Vec3b>(y);
    const cv::Vec3b* b = background.ptr<cv::Vec3b>(y);
    const uchar* fg = gray_.ptr<uchar>(y);
    for (int x = 0; x < frame.cols; x += kBrightnessStep) {
      if (fg[x] != 0) continue;
      frameSum += f[x][0] + f[x][1] + f[x][2];
      backgroundSum += b[x][0] + b[x][1] + b[x][2];
      sampled += 1.0;
    }
  }
  frameSum = unlit(frameSum, sampled);
  const double gain = frameSum > 0.0 && backgroundSum > 0.0 ? frameSum / backgroundSum : 1.0;
  // A pixel's grey depends on its channels' sum alone: each of the 766 sums is worked out once
  // per frame instead of once per pixel.
  for (int sum = 0; sum < static_cast<int>(shadeOfSum_.size()); ++sum) {
    shadeOfSum_[static_cast<size_t>(sum)] =
        sum <= kBlack ? -1.0F : static_cast<float>(unlit(sum, 1.0) / (3.0 * gain));
  }
  // Counting pixels per sum finds the darker half in sum order when the shades rise with the sum
  // (always but when a lamp went out so far that the darkest sums fall below black's -1).
  const bool rising = std::is_sorted(shadeOfSum_.begin(), shadeOfSum_.end());
  for (Detection& d : detections) {
    // Not against the floor under the body: a body keeps its own grey wherever it walks, while
    // the floor is shaded across the arena.
    d.shades.resize(d.pixels.size());
    int lowest = static_cast<int>(pixelsOfSum_.size()), highest = -1;
    for (size_t i = 0; i < d.pixels.size(); ++i) {
      const cv::Vec3b& v = frame.at<cv::Vec3b>(d.pixels[i].y, d.pixels[i].x);
      const int sum = v[0] + v[1] + v[2];
      d.shades[i] = shadeOfSum_[static_cast<size_t>(sum)];
      ++pixelsOfSum_[static_cast<size_t>(sum)];
      lowest = std::min(lowest, sum);
      highest = std::max(highest, sum);
    }
    const std::optional<double> counted =
        rising ? countedDarkerHalf(d.pixels.size(), lowest, highest) : std::nullopt;
    // countedDarkerHalf clears the counts it read; the others are cleared here.
    if (!rising && highest >= 0) {
      std::fill(pixelsOfSum_.begin() + lowest, pixelsOfSum_.begin() + highest + 1, 0);
    }
    if (counted) {
      d.grey = *counted;
    } else {
      greys_.assign(d.shades.begin(), d.shades.end());
      d.grey = darkerHalfGrey(greys_);
    }
  }
}

std::optional<double> DetectionFinder::countedDarkerHalf(size_t pixels, int lowest, int highest) {
  if (pixels == 0) return std::nullopt;
  // darkerHalfGrey's half: the pixels.size() / 2 + 1 darkest.
  const int count = static_cast<int>(pixels / 2 + 1);
  int needed = count, black = 0;
  double sum = 0.0;
  float smallest = 0.0F;  // the least positive shade summed
  for (int s = lowest; s <= highest; ++s) {
    int& here = pixelsOfSum_[static_cast<size_t>(s)];
    const int taken = std::min(here, needed);
    here = 0;
    if (taken == 0) continue;
    needed -= taken;
    const float shade = shadeOfSum_[static_cast<size_t>(s)];
    if (shade < 0.0F) {
      black += taken;
    } else {
      sum += static_cast<double>(taken) * shade;
      if (shade > 0.0F && (smallest == 0.0F || shade < smallest)) smallest = shade;
    }
  }
  // darkerHalfGrey adds the same shades one by one in the order its partition leaves them. Every
  // partial sum is exact, so that the order does not matter and the totals agree to the bit, when
  // all of them are multiples of the least shade's unit in the last place (2^(e - 23) for a shade
  // of exponent e; larger shades are multiples of their own, larger unit) and the total stays
  // below 2^53 of those units. Else the shades themselves are partitioned.
  if (smallest > 0.0F) {
    if (smallest < std::numeric_limits<float>::min()) return std::nullopt;
    if (sum >= std::ldexp(1.0, std::ilogb(smallest) - 23 + 53)) return std::nullopt;
  }
  return darkerHalfMean(sum, black, count);
}

}  // namespace trailscope
