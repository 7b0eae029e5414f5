// The decoding thread of the batch command, in process: frames in file order, each once and intact
// while the decoder runs ahead; the count the container announces; the end, which stays the end;
// the frame limit; a change of frame size mid-stream, which ends the frames before it.
#include "video/frame_reader.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

#include "common/error.h"
#include "tests/test_support.h"
#include "tests/test_videos.h"

namespace trailscope {
namespace {

namespace fs = std::filesystem;
using testing::frameNumber;
using testing::numberedFrames;
using testing::readFile;
using testing::TempDir;
using testing::writeFile;

const cv::Size kFirstSize(64, 48);
const cv::Size kSecondSize(32, 24);

struct Video {
  const char* codec;                   // as the container gives it
  int frames;                          // numbered from 0, at kFirstSize
  int framesAfter;                     // then at kSecondSize, joined into the same stream
  std::optional<long long> announced;  // the frame count the container gives, when exact
  double fps;                          // as the container gives it, 0 for none
  std::function<void(const fs::path&, const std::vector<cv::Mat>&)> write;
  const char* extension;
};

void writeMjpegAvi(const fs::path& file, const std::vector<cv::Mat>& frames) {
  testing::writeVideo(file, cv::VideoWriter::fourcc('M', 'J', 'P', 'G'), frames);
}

void writeH264Mp4(const fs::path& file, const std::vector<cv::Mat>& frames) {
  testing::writeVideo(file, cv::VideoWriter::fourcc('a', 'v', 'c', '1'), frames);
}

const Video kAvi{"MJPG", 30, 0, 30, 25.0, writeMjpegAvi, ".avi"};
// x264 codes B-frames: the packets come in another order than the frames.
const Video kMp4{"avc1", 30, 0, 30, 25.0, writeH264Mp4, ".mp4"};
// JPEG pictures carry no frame rate.
const Video kJoinedMjpeg{nullptr, 12, 8, std::nullopt, 0.0, testing::writeMjpeg, ".mjpeg"};
const Video kJoinedH264{nullptr, 12, 8, std::nullopt, 25.0, testing::writeH264, ".h264"};

// The video in `folder`: its clips written apart, then joined by concatenation.
fs::path writeVideo(const TempDir& folder, const Video& video) {
  const fs::path file = folder / (std::string("video") + video.extension);
  video.write(file, numberedFrames(0, video.frames, kFirstSize));
  if (video.framesAfter > 0) {
    const fs::path second = folder / (std::string("second") + video.extension);
    video.write(second, numberedFrames(video.frames, video.framesAfter, kSecondSize));
    writeFile(file, readFile(file) + readFile(second));
  }
  return file;
}

struct ReaderCase {
  const char* name;
  const Video* video;
  long long maxFrames;
  int frames;                  // handed out before the end
  long long sizeChangeAt = 0;  // the 1-based frame of the new size, 0 for none reported
};

void PrintTo(const ReaderCase& c, std::ostream* os) { *os << c.name; }

class FrameReading : public ::testing::TestWithParam<ReaderCase> {};

TEST_P(FrameReading, FramesInOrderThenTheEnd) {
  const ReaderCase& c = GetParam();
  TempDir folder;
  const fs::path file = writeVideo(folder, *c.video);
  FrameReader reader(file, c.maxFrames);

  // What the container says, whatever the limit.
  EXPECT_EQ(reader.info().width, kFirstSize.width);
  EXPECT_EQ(reader.info().height, kFirstSize.height);
  if (c.video->codec) {
    EXPECT_EQ(reader.info().codec, c.video->codec);
  }
  EXPECT_EQ(reader.info().fps, c.video->fps);
  if (c.video->announced) {
    EXPECT_EQ(reader.frameCount(), *c.video->announced);
  }

  int handed = 0;
  while (const cv::Mat* frame = reader.next()) {
    ASSERT_LT(handed, c.video->frames + c.video->framesAfter) << "more frames than written";
    // The first frames are held while the decoder fills the other buffers.
    if (handed < 3) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(frame->size(), kFirstSize) << "frame " << handed;
    EXPECT_EQ(frameNumber(*frame), handed);
    ++handed;
  }
  EXPECT_EQ(handed, c.frames);
  EXPECT_EQ(reader.next(), nullptr);
  EXPECT_EQ(reader.next(), nullptr);

  if (c.sizeChangeAt == 0) {
    EXPECT_FALSE(reader.sizeChange());
  } else {
    ASSERT_TRUE(reader.sizeChange());
    EXPECT_EQ(reader.sizeChange()->frame, c.sizeChangeAt);
    EXPECT_EQ(reader.sizeChange()->from, kFirstSize);
    EXPECT_EQ(reader.sizeChange()->to, kSecondSize);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FrameReading,
    ::testing::Values(ReaderCase{"AviAll", &kAvi, -1, 30}, ReaderCase{"AviLimitZero", &kAvi, 0, 0},
                      ReaderCase{"AviLimitOne", &kAvi, 1, 1},
                      ReaderCase{"AviLimitAtTheEnd", &kAvi, 30, 30},
                      ReaderCase{"AviLimitPastTheEnd", &kAvi, 1000, 30},
                      ReaderCase{"Mp4All", &kMp4, -1, 30}, ReaderCase{"Mp4LimitSeven", &kMp4, 7, 7},
                      ReaderCase{"JoinedMjpegAll", &kJoinedMjpeg, -1, 12, 13},
                      // The limit ends the frames before the change is read: none is reported.
                      ReaderCase{"JoinedMjpegLimitBeforeTheChange", &kJoinedMjpeg, 12, 12},
                      ReaderCase{"JoinedMjpegLimitPastTheChange", &kJoinedMjpeg, 13, 12, 13},
                      ReaderCase{"JoinedH264All", &kJoinedH264, -1, 12, 13},
                      ReaderCase{"JoinedH264LimitBeforeTheChange", &kJoinedH264, 12, 12}),
    [](const ::testing::TestParamInfo<ReaderCase>& info) { return std::string(info.param.name); });

// A consumer that stops early, while the decoder waits for a free buffer or is still decoding,
// must not leave the destructor waiting for it.
TEST(FrameReader, DroppedEarlyStopsTheDecoder) {
  TempDir folder;
  const fs::path file = writeVideo(folder, kAvi);
  for (int read : {0, 1, 2, 5}) {
    FrameReader reader(file, -1);
    if (read == 0) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    for (int i = 0; i < read; ++i) {
      const cv::Mat* frame = reader.next();
      ASSERT_NE(frame, nullptr) << i;
      EXPECT_EQ(frameNumber(*frame), i);
    }
  }
}

TEST(FrameReader, AFileThatIsNoVideoIsAnErrorNamingIt) {
  TempDir folder;
  const fs::path garbage = folder / "garbage.avi";
  writeFile(garbage, std::string(4096, 'x'));
  for (const fs::path& file : {garbage, folder / "missing.avi"}) {
    try {
      FrameReader reader(file, -1);
      ADD_FAILURE() << file << " was opened";
    } catch (const Error& e) {
      EXPECT_EQ(std::string(e.what()).rfind(file.string() + ": ", 0), 0u) << e.what();
    }
  }
}

}  // namespace
}  // namespace trailscope
