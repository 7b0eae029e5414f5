/*
 * Finds frame sizes in compressed packets without decoding pictures. StreamFrameSize chooses the
 * kind of parsing from the codec and opens a raw capture; each next() takes one packet from it,
 * passes a JPEG one to jpegFrameSize, and searches an H.264 one for parameter sets, which
 * h264SequenceFrameSize reads through BitReader. The last size found is kept, so a packet without
 * one repeats it. firstSizeChange runs this over a file until a size differs from the first.
 */
#include "video/stream_frame_size.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "io/picture_file.h"

namespace trailscope {

namespace {

// Reads the bits of an H.264 RBSP, MSB first, with the emulation prevention bytes (00 00 03)
// taken out. Reading past the end sets `failed`.
class BitReader {
 public:
  // A 3 after two zero bytes is dropped and the count of zeros starts again: 00 00 03 01 is stored
  // as 00 00 01.
  BitReader(const unsigned char* data, size_t size) {
    int zeros = 0;
    for (size_t i = 0; i < size; ++i) {
      if (zeros >= 2 && data[i] == 3) {
        zeros = 0;
        continue;
      }
      zeros = data[i] == 0 ? zeros + 1 : 0;
      bytes_.push_back(data[i]);
    }
  }

  // Once set, failed stays set, so a caller may read several fields and check it once at the end.
  uint32_t bits(int count) {
    uint32_t value = 0;
    for (int i = 0; i < count; ++i) {
      if (position_ >= 8 * bytes_.size()) {
        failed = true;
        return 0;
      }
      value = value << 1 | ((bytes_[position_ / 8] >> (7 - position_ % 8)) & 1);
      ++position_;
    }
    return value;
  }
  bool flag() { return bits(1) != 0; }
  // Exp-Golomb codes.
  uint32_t ue() {
    // Counts the zeros before the first 1, then reads that many bits more: 00101 has two zeros and
    // then 01, which gives 4 - 1 + 1 = 4.
    int zeros = 0;
    while (!failed && bits(1) == 0) {
      // A 32nd zero would make the shift below as wide as the value, which is undefined.
      if (++zeros > 31) failed = true;
    }
    if (failed) return 0;
    return (uint32_t{1} << zeros) - 1 + bits(zeros);
  }
  // Codes 0, 1, 2, 3, 4 stand for 0, 1, -1, 2, -2.
  int32_t se() {
    const uint32_t code = ue();
    return code % 2 == 1 ? static_cast<int32_t>((code + 1) / 2) : -static_cast<int32_t>(code / 2);
  }

  bool failed = false;

 private:
  std::vector<unsigned char> bytes_;
  size_t position_ = 0;
};

// The values are not kept, but they decide how many bits the list takes: once next is 0 no more
// deltas are read. They must be followed for the reader to end at the right bit.
void skipScalingList(BitReader& in, int size) {
  int last = 8, next = 8;
  for (int j = 0; j < size && !in.failed; ++j) {
    if (next != 0) next = (last + in.se() + 256) % 256;
    last = next == 0 ? last : next;
  }
}

}  // namespace

std::optional<cv::Size> h264SequenceFrameSize(const unsigned char* nal, size_t size) {
  if (size < 4 || (nal[0] & 0x1F) != 7) return std::nullopt;
  BitReader in(nal + 1, size - 1);
  const uint32_t profile = in.bits(8);
  in.bits(16);  // constraint flags, level
  in.ue();      // seq_parameter_set_id
  uint32_t chromaFormat = 1;
  bool separatePlanes = false;
  static const uint32_t kHighProfiles[] = {100, 110, 122, 244, 44,  83, 86,
                                           118, 128, 138, 139, 134, 135};
  // Only these profiles carry the chroma and scaling fields. Reading them for another profile, or
  // missing them here, would shift every field after them.
  if (std::find(std::begin(kHighProfiles), std::end(kHighProfiles), profile) !=
      std::end(kHighProfiles)) {
    chromaFormat = in.ue();
    if (chromaFormat == 3) separatePlanes = in.flag();
    in.ue();  // bit depths
    in.ue();
    in.flag();  // qpprime_y_zero_transform_bypass
    if (in.flag()) {
      // The first six lists have 16 entries, the later ones 64.
      for (int i = 0; i < (chromaFormat != 3 ? 8 : 12) && !in.failed; ++i) {
        if (in.flag()) skipScalingList(in, i < 6 ? 16 : 64);
      }
    }
  }
  in.ue();  // log2_max_frame_num_minus4
  const uint32_t pictureOrderType = in.ue();
  if (pictureOrderType == 0) {
    in.ue();
  } else if (pictureOrderType == 1) {
    in.flag();
    in.se();
    in.se();
    const uint32_t cycle = in.ue();
    // The count comes from the stream, so the loop has a bound of its own and also ends when the
    // bits run out.
    for (uint32_t i = 0; i < cycle && i < 256 && !in.failed; ++i) in.se();
  }
  in.ue();    // max_num_ref_frames
  in.flag();  // gaps_in_frame_num_value_allowed
  const long long widthInBlocks = in.ue() + 1LL;
  const long long heightInUnits = in.ue() + 1LL;
  const bool framesOnly = in.flag();
  if (!framesOnly) in.flag();  // mb_adaptive_frame_field
  in.flag();                   // direct_8x8_inference
  long long cropX = 0, cropY = 0;
  if (in.flag()) {
    // Cropping counts in chroma samples (and field pairs), not pixels.
    const bool monochrome = chromaFormat == 0 || separatePlanes;
    const int unitX = monochrome || chromaFormat == 3 ? 1 : 2;
    // For chroma format 1 a vertical unit is 2 pixel rows with frames only, and 4 when fields are
    // allowed.
    const int unitY = (monochrome || chromaFormat != 1 ? 1 : 2) * (framesOnly ? 1 : 2);
    cropX = unitX * (static_cast<long long>(in.ue()) + in.ue());
    cropY = unitY * (static_cast<long long>(in.ue()) + in.ue());
  }
  if (in.failed) return std::nullopt;
  // For example, 120 by 68 blocks with frames only, chroma format 1 and a bottom crop of 4 give
  // 1920 by 1088 - 2 * 4 = 1080.
  const long long width = widthInBlocks * 16 - cropX;
  const long long height = (framesOnly ? 1 : 2) * heightInUnits * 16 - cropY;
  if (width <= 0 || height <= 0 || width > 1 << 16 || height > 1 << 16) return std::nullopt;
  return cv::Size(static_cast<int>(width), static_cast<int>(height));
}

StreamFrameSize::StreamFrameSize(const std::filesystem::path& video, const std::string& codec) {
  std::string lower = codec;
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (lower == "mjpg" || lower == "mjpe" || lower == "jpeg") kind_ = Kind::kJpeg;
  if (lower == "h264" || lower == "avc1" || lower == "x264") kind_ = Kind::kH264;
  if (kind_ == Kind::kNone) return;
  try {
    raw_.open(video.string(), cv::CAP_FFMPEG);
    // Packets as they are in the file (H.264 in Annex B form, start codes before each unit).
    watching_ = raw_.isOpened() && raw_.set(cv::CAP_PROP_FORMAT, -1);
  } catch (const cv::Exception&) {
    watching_ = false;
  }
}

// Each call uses up a packet, even one that announces no size, so a caller pairing sizes with
// decoded frames must call it once per frame.
std::optional<cv::Size> StreamFrameSize::next() {
  if (!watching_) return std::nullopt;
  cv::Mat packet;
  try {
    if (!raw_.grab() || !raw_.retrieve(packet) || packet.empty()) return std::nullopt;
  } catch (const cv::Exception&) {
    return std::nullopt;
  }
  const unsigned char* data = packet.ptr<unsigned char>();
  const size_t size = packet.total() * packet.elemSize();
  if (kind_ == Kind::kJpeg) {
    if (const auto found = jpegFrameSize(data, size)) last_ = found;
    return last_;
  }
  // Every sequence parameter set of the packet, each after a 00 00 01 start code.
  for (size_t i = 0; i + 3 < size; ++i) {
    if (data[i] != 0 || data[i + 1] != 0 || data[i + 2] != 1) continue;
    const size_t start = i + 3;
    size_t end = start;
    while (end + 2 < size && !(data[end] == 0 && data[end + 1] == 0 && data[end + 2] <= 1)) ++end;
    // The search stops when fewer than three bytes are left to compare; the unit then runs to the
    // end of the packet.
    if (end + 2 >= size) end = size;
    if ((data[start] & 0x1F) == 7) {
      if (const auto found = h264SequenceFrameSize(data + start, end - start)) last_ = found;
    }
    // After the loop's ++i the scan goes on at end, where the next start code may begin.
    i = end - 1;
  }
  return last_;
}

std::optional<FrameSizeChange> firstSizeChange(const std::filesystem::path& video,
                                               const std::string& codec) {
  StreamFrameSize stream(video, codec);
  if (!stream.watching()) return std::nullopt;
  const std::optional<cv::Size> first = stream.next();
  if (!first) return std::nullopt;
  for (long long frame = 2;; ++frame) {
    const std::optional<cv::Size> size = stream.next();
    // Once a size is known, next() repeats it for packets without one, so an empty result here
    // means that no further packet could be read.
    if (!size) return std::nullopt;
    if (*size != *first) return FrameSizeChange{frame, *first, *size};
  }
}

}  // namespace trailscope
