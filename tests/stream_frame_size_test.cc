// Frame sizes read from the compressed stream: H.264 sequence parameter sets written bit by bit
// here (each branch of the syntax that comes before the size), and the files OpenCV writes (MJPEG
// in AVI, H.264 raw and in MP4 and Matroska), each cut at every length. A size is either right or
// not given, never wrong, never read past the end.
#include "video/stream_frame_size.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <vector>

#include "tests/test_support.h"
#include "tests/test_videos.h"
#include "video/open_video.h"
#include "video/video_info.h"

namespace trailscope {
namespace {

namespace fs = std::filesystem;
using testing::numberedFrames;
using testing::readFile;
using testing::TempDir;
using testing::writeFile;
using Bytes = std::vector<unsigned char>;

// Writes an H.264 RBSP bit by bit, MSB first, and wraps it as a NAL unit.
class BitWriter {
 public:
  void bits(uint64_t value, int count) {
    for (int i = count - 1; i >= 0; --i) bits_.push_back((value >> i & 1) != 0);
  }
  void flag(bool set) { bits(set ? 1 : 0, 1); }
  // Exp-Golomb codes.
  void ue(uint32_t value) {
    const uint64_t code = uint64_t{value} + 1;
    const int length = std::bit_width(code);
    bits(0, length - 1);
    bits(code, length);
  }
  void se(int32_t value) {
    const int64_t v = value;
    ue(static_cast<uint32_t>(v > 0 ? 2 * v - 1 : -2 * v));
  }

  // The header byte, then the bits with the stop bit and zeros to the byte's end; an emulation
  // prevention byte (3) goes in wherever two zero bytes would be followed by one of 0 to 3.
  Bytes nal(unsigned char header) const {
    std::vector<bool> all = bits_;
    all.push_back(true);
    while (all.size() % 8 != 0) all.push_back(false);
    Bytes out{header};
    int zeros = 0;
    for (size_t i = 0; i < all.size(); i += 8) {
      unsigned char byte = 0;
      for (size_t j = 0; j < 8; ++j) byte = static_cast<unsigned char>(byte << 1 | all[i + j]);
      if (zeros >= 2 && byte <= 3) {
        out.push_back(3);
        zeros = 0;
      }
      out.push_back(byte);
      zeros = byte == 0 ? zeros + 1 : 0;
    }
    return out;
  }

 private:
  std::vector<bool> bits_;
};

// The profiles whose sequence parameter sets carry the chroma format, bit depths and scaling
// matrices.
bool carriesChromaFormat(uint32_t profile) {
  for (uint32_t p : {100, 110, 122, 244, 44, 83, 86, 118, 128, 138, 139, 134, 135}) {
    if (p == profile) return true;
  }
  return false;
}

// One scaling list, as the syntax has it: deltas (-128 to 127) are written while the next scale
// is not 0. `end` is the index at which the delta brings the next scale to 0 (at 0: the default
// list), or the list's size for a list written in full; the deltas before it swing widely and
// wrap around 256.
void writeScalingList(BitWriter& out, int size, int end) {
  int last = 8, next = 8;
  for (int j = 0; j < size; ++j) {
    if (next != 0) {
      const int toZero = last <= 128 ? -last : 256 - last;
      const int delta = j == end ? toZero : j % 3 == 1 ? 120 : -(j % 5);
      out.se(delta);
      next = (last + delta + 256) % 256;
    }
    last = next == 0 ? last : next;
  }
}

struct Sps {
  const char* name = "";
  uint32_t profile = 66;
  uint32_t chromaFormat = 1;  // written by the profiles that carry it
  bool separatePlanes = false;
  bool scalingMatrix = false;  // lists in turn absent, in full, ended early and the default
  uint32_t orderType = 0;
  std::vector<int32_t> orderCycle = {};  // picture order type 1
  int32_t orderOffset = 1;               // type 1's two offsets
  uint32_t widthInBlocks = 20;           // 16-pixel macroblocks
  uint32_t heightInUnits = 15;           // macroblocks, or pairs of them across fields
  bool framesOnly = true;
  std::vector<uint32_t> crop = {};  // left, right, top, bottom, in crop units; none when empty
  std::optional<cv::Size> expected = {};
};

void PrintTo(const Sps& s, std::ostream* os) { *os << s.name; }

Bytes sequenceParameterSet(const Sps& s) {
  BitWriter out;
  out.bits(s.profile, 8);
  out.bits(0, 8);   // constraint flags
  out.bits(40, 8);  // level 4.0
  out.ue(0);        // seq_parameter_set_id
  if (carriesChromaFormat(s.profile)) {
    out.ue(s.chromaFormat);
    if (s.chromaFormat == 3) out.flag(s.separatePlanes);
    out.ue(2);  // 10-bit luma and chroma
    out.ue(2);
    out.flag(false);  // qpprime_y_zero_transform_bypass
    out.flag(s.scalingMatrix);
    if (s.scalingMatrix) {
      for (int i = 0; i < (s.chromaFormat != 3 ? 8 : 12); ++i) {
        const int size = i < 6 ? 16 : 64;
        out.flag(i % 4 != 0);
        if (i % 4 == 1) writeScalingList(out, size, size);
        if (i % 4 == 2) writeScalingList(out, size, 5);
        if (i % 4 == 3) writeScalingList(out, size, 0);
      }
    }
  }
  out.ue(4);  // log2_max_frame_num_minus4
  out.ue(s.orderType);
  if (s.orderType == 0) out.ue(6);
  if (s.orderType == 1) {
    out.flag(false);
    out.se(s.orderOffset);
    out.se(s.orderOffset);
    out.ue(static_cast<uint32_t>(s.orderCycle.size()));
    for (int32_t offset : s.orderCycle) out.se(offset);
  }
  out.ue(4);  // max_num_ref_frames
  out.flag(false);
  out.ue(s.widthInBlocks - 1);
  out.ue(s.heightInUnits - 1);
  out.flag(s.framesOnly);
  if (!s.framesOnly) out.flag(true);  // mb_adaptive_frame_field
  out.flag(true);                     // direct_8x8_inference
  out.flag(!s.crop.empty());
  for (uint32_t c : s.crop) out.ue(c);
  out.flag(false);  // no VUI
  return out.nal(0x67);
}

class SequenceParameterSet : public ::testing::TestWithParam<Sps> {};

TEST_P(SequenceParameterSet, GivesTheSizeAndNoCutGivesAnother) {
  const Sps& s = GetParam();
  const Bytes nal = sequenceParameterSet(s);
  EXPECT_EQ(h264SequenceFrameSize(nal.data(), nal.size()), s.expected);
  for (size_t length = 0; length < nal.size(); ++length) {
    // A copy of just the cut, so that reading past it is a fault the sanitizers see.
    const Bytes cut(nal.begin(), nal.begin() + static_cast<std::ptrdiff_t>(length));
    const auto found = h264SequenceFrameSize(cut.data(), cut.size());
    EXPECT_TRUE(!found || found == s.expected) << length << " bytes: " << *found;
  }
}

// Sizes by the standard's rule: 16 pixels a macroblock, twice the units' height when the
// frame is coded as fields, less the cropping, whose unit is a chroma sample (2 wide and 2 high
// in 4:2:0, 2 wide in 4:2:2, 1 in 4:4:4 and monochrome) and twice as high across fields.
INSTANTIATE_TEST_SUITE_P(
    Syntax, SequenceParameterSet,
    ::testing::Values(
        Sps{.name = "Baseline", .expected = cv::Size(320, 240)},
        Sps{.name = "MainCroppedTo1080",
            .profile = 77,
            .widthInBlocks = 120,
            .heightInUnits = 68,
            .crop = {0, 0, 0, 4},
            .expected = cv::Size(1920, 1080)},
        Sps{.name = "ExtendedOrderType2",
            .profile = 88,
            .orderType = 2,
            .widthInBlocks = 11,
            .heightInUnits = 9,
            .expected = cv::Size(176, 144)},
        Sps{.name = "HighScalingLists",
            .profile = 100,
            .scalingMatrix = true,
            .widthInBlocks = 80,
            .heightInUnits = 45,
            .expected = cv::Size(1280, 720)},
        Sps{.name = "High444TwelveScalingLists",
            .profile = 244,
            .chromaFormat = 3,
            .scalingMatrix = true,
            .widthInBlocks = 5,
            .heightInUnits = 4,
            .crop = {0, 3, 0, 5},
            .expected = cv::Size(77, 59)},
        Sps{.name = "High422Cropped",
            .profile = 122,
            .chromaFormat = 2,
            .widthInBlocks = 10,
            .heightInUnits = 6,
            .crop = {1, 2, 1, 2},
            .expected = cv::Size(154, 93)},
        Sps{.name = "Monochrome",
            .profile = 100,
            .chromaFormat = 0,
            .widthInBlocks = 4,
            .heightInUnits = 3,
            .crop = {0, 3, 0, 3},
            .expected = cv::Size(61, 45)},
        Sps{.name = "SeparateColourPlanesAsFields",
            .profile = 244,
            .chromaFormat = 3,
            .separatePlanes = true,
            .widthInBlocks = 6,
            .heightInUnits = 5,
            .framesOnly = false,
            .crop = {0, 1, 0, 3},
            .expected = cv::Size(95, 154)},
        Sps{.name = "Interlaced1080",
            .profile = 77,
            .widthInBlocks = 120,
            .heightInUnits = 34,
            .framesOnly = false,
            .crop = {0, 0, 0, 2},
            .expected = cv::Size(1920, 1080)},
        Sps{.name = "Interlaced422",
            .profile = 122,
            .chromaFormat = 2,
            .widthInBlocks = 8,
            .heightInUnits = 3,
            .framesOnly = false,
            .crop = {0, 0, 0, 1},
            .expected = cv::Size(128, 94)},
        Sps{.name = "CavlcIntra444",
            .profile = 44,
            .chromaFormat = 3,
            .widthInBlocks = 3,
            .heightInUnits = 3,
            .crop = {1, 0, 0, 0},
            .expected = cv::Size(47, 48)},
        Sps{.name = "MultiviewHigh",
            .profile = 118,
            .widthInBlocks = 5,
            .heightInUnits = 5,
            .expected = cv::Size(80, 80)},
        // Offsets of 2^15 are 16 zero bits, a 1 and 16 zero bits each: two of them in a row need
        // emulation prevention bytes, which must not be read as part of the numbers after them.
        Sps{.name = "OrderType1WithEmulationPrevention",
            .orderType = 1,
            .orderCycle = {1, -1, 5},
            .orderOffset = 32768,
            .widthInBlocks = 40,
            .heightInUnits = 30,
            .expected = cv::Size(640, 480)},
        Sps{.name = "Largest",
            .widthInBlocks = 4096,
            .heightInUnits = 4096,
            .expected = cv::Size(65536, 65536)},
        Sps{.name = "TooWide", .widthInBlocks = 4097, .expected = std::nullopt},
        Sps{.name = "CroppedToNothing", .crop = {0, 160, 0, 0}, .expected = std::nullopt},
        Sps{.name = "CroppedPastTheTop", .crop = {0, 0, 100, 100}, .expected = std::nullopt}),
    [](const ::testing::TestParamInfo<Sps>& info) { return std::string(info.param.name); });

TEST(SequenceParameterSet, TheFixtureNeedsEmulationPrevention) {
  Sps s;
  s.orderType = 1;
  s.orderOffset = 32768;
  const Bytes nal = sequenceParameterSet(s);
  const Bytes prevented = {0, 0, 3};
  EXPECT_NE(std::search(nal.begin(), nal.end(), prevented.begin(), prevented.end()), nal.end());
}

TEST(SequenceParameterSet, OtherUnitsAndBrokenCodesGiveNone) {
  const Bytes baseline = sequenceParameterSet(Sps{.name = "Baseline"});
  Bytes pictureParameterSet = baseline;
  pictureParameterSet[0] = 0x68;
  const Bytes cases[] = {
      pictureParameterSet,
      {0x67, 0x42, 0x00},
      // seq_parameter_set_id with 32 leading zero bits: no Exp-Golomb code of 32 bits.
      {0x67, 0x42, 0x00, 0x28, 0x00, 0x00, 0x00, 0x00, 0x80, 0xFF, 0xFF},
      // Zeros to the end: a code that never ends.
      {0x67, 0x42, 0x00, 0x28, 0x00, 0x00},
  };
  for (const Bytes& nal : cases) {
    EXPECT_EQ(h264SequenceFrameSize(nal.data(), nal.size()), std::nullopt)
        << nal.size() << " bytes";
  }
}

// ---------------------------------------------------------------------------------------------
// Whole files, read packet by packet.

struct Container {
  const char* name;
  const char* extension;
  int fourcc;
};

void PrintTo(const Container& c, std::ostream* os) { *os << c.name; }

// The codec as FrameReader passes it: the four-character code the container gives.
std::string codecOf(const fs::path& video) {
  cv::VideoCapture capture = openVideo(video);
  return describeVideo(capture).codec;
}

// Whether a cut at `length` falls inside a run of one byte value, 8 bytes or more on either side:
// the containers pad their headers with hundreds of zeros (the AVI muxer reserves 5 kB for its
// index), where every cut is the same cut.
bool insidePadding(const std::string& bytes, size_t length) {
  if (length < 8 || length + 8 > bytes.size()) return false;
  return std::all_of(bytes.begin() + static_cast<std::ptrdiff_t>(length - 8),
                     bytes.begin() + static_cast<std::ptrdiff_t>(length + 8),
                     [&](char c) { return c == bytes[length]; });
}

class StreamFile : public ::testing::TestWithParam<Container> {};

// Every packet announces the size (the H.264 ones after the first through the size kept); no cut
// of the file, anywhere in its headers or packets, gives another size or reads past the end.
TEST_P(StreamFile, EveryPacketGivesTheSizeAndNoCutGivesAnother) {
  const cv::Size size(46, 30);  // 48x32 macroblocks in H.264, cropped
  constexpr int kFrames = 2;
  TempDir folder;
  const fs::path file = folder / (std::string("video") + GetParam().extension);
  testing::writeVideo(file, GetParam().fourcc, numberedFrames(0, kFrames, size));
  const std::string codec = codecOf(file);

  StreamFrameSize whole(file, codec);
  ASSERT_TRUE(whole.watching()) << codec;
  for (int i = 0; i < kFrames; ++i) EXPECT_EQ(whole.next(), std::optional(size)) << "packet " << i;
  EXPECT_EQ(whole.next(), std::nullopt);

  const std::string bytes = readFile(file);
  const fs::path cut = folder / (std::string("cut") + GetParam().extension);
  size_t sized = 0;  // cuts from which a size was read
  for (size_t length = 0; length < bytes.size(); ++length) {
    if (insidePadding(bytes, length)) continue;
    writeFile(cut, bytes.substr(0, length));
    StreamFrameSize stream(cut, codec);
    bool found = false;
    for (int i = 0; i <= kFrames; ++i) {
      const auto next = stream.next();
      EXPECT_TRUE(!next || *next == size) << length << " bytes, packet " << i << ": " << *next;
      found = found || next;
    }
    sized += found;
  }
  // Cut files were read at all: the checks above saw sizes, not only files that fail to open.
  EXPECT_GT(sized, 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Containers, StreamFile,
    ::testing::Values(Container{"MjpegAvi", ".avi", cv::VideoWriter::fourcc('M', 'J', 'P', 'G')},
                      Container{"H264Raw", ".h264", cv::VideoWriter::fourcc('H', '2', '6', '4')},
                      Container{"H264Avi", ".avi", cv::VideoWriter::fourcc('H', '2', '6', '4')},
                      // Parameter sets outside the packets, put back in by the raw capture.
                      Container{"H264Mp4", ".mp4", cv::VideoWriter::fourcc('a', 'v', 'c', '1')},
                      Container{"H264Matroska", ".mkv",
                                cv::VideoWriter::fourcc('H', '2', '6', '4')}),
    [](const auto& info) { return std::string(info.param.name); });

// Two clips of different sizes joined into one stream: each packet gives its own clip's size.
struct Joined {
  const char* name;
  const char* extension;
  void (*write)(const fs::path& file, const std::vector<cv::Mat>& frames);
};

void PrintTo(const Joined& j, std::ostream* os) { *os << j.name; }

class JoinedStream : public ::testing::TestWithParam<Joined> {};

TEST_P(JoinedStream, EachPacketGivesItsClipsSize) {
  const cv::Size first(64, 48), second(32, 24);
  constexpr int kFirst = 5, kSecond = 4;
  TempDir folder;
  const std::string extension = GetParam().extension;
  GetParam().write(folder / ("first" + extension), numberedFrames(0, kFirst, first));
  GetParam().write(folder / ("second" + extension), numberedFrames(kFirst, kSecond, second));
  const fs::path joined = folder / ("joined" + extension);
  writeFile(joined,
            readFile(folder / ("first" + extension)) + readFile(folder / ("second" + extension)));

  StreamFrameSize stream(joined, codecOf(joined));
  ASSERT_TRUE(stream.watching());
  for (int i = 0; i < kFirst + kSecond; ++i) {
    EXPECT_EQ(stream.next(), std::optional(i < kFirst ? first : second)) << "packet " << i;
  }
  EXPECT_EQ(stream.next(), std::nullopt);
}

INSTANTIATE_TEST_SUITE_P(Codecs, JoinedStream,
                         ::testing::Values(Joined{"Mjpeg", ".mjpeg", testing::writeMjpeg},
                                           Joined{"H264", ".h264", testing::writeH264}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(StreamFrameSize, OtherCodecsAreNotWatched) {
  TempDir folder;
  const fs::path file = folder / "video.avi";
  testing::writeVideo(file, cv::VideoWriter::fourcc('F', 'F', 'V', '1'),
                      numberedFrames(0, 2, {46, 30}));
  StreamFrameSize stream(file, codecOf(file));
  EXPECT_FALSE(stream.watching());
  EXPECT_EQ(stream.next(), std::nullopt);
}

}  // namespace
}  // namespace trailscope
