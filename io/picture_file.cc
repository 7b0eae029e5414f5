/*
 * Reads pictures only after learning their size from the file header, so that an oversized one is
 * refused before the decoder allocates memory for it. pictureHeaderSize() picks a parser by the
 * leading magic bytes, and each parser passes its numbers through sizeOf(), which rejects
 * impossible ones. readPicture() applies the pixel limit and the caller's own check to that size,
 * then decodes. A header that cannot be understood yields nullopt, which readPicture() turns into
 * an Error.
 */
#include "io/picture_file.h"

#include <cctype>
#include <cstdint>
#include <fstream>
#include <opencv2/imgcodecs.hpp>
#include <string>
#include <vector>

#include "common/error.h"
#include "common/input_file.h"

namespace trailscope {

namespace {

// Enough for every header below but JPEG's, whose frame header may follow large metadata.
constexpr size_t kHeaderBytes = 64;
// A JPEG whose frame header starts beyond this first mebibyte counts as unreadable.
constexpr size_t kJpegSearchBytes = 1 << 20;

using Bytes = std::vector<unsigned char>;

// A file shorter than count yields fewer bytes, and one that cannot be opened yields none, so
// parsers must check the length before indexing.
Bytes readStart(const std::filesystem::path& path, size_t count) {
  std::ifstream in(path, std::ios::binary);
  Bytes bytes(count);
  in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(count));
  bytes.resize(static_cast<size_t>(in.gcount()));
  return bytes;
}

// Does no bounds check: the caller guarantees that at + size lies within b. The bytes 00 00 02 80
// give 640.
uint32_t bigEndian(const Bytes& b, size_t at, int size) {
  uint32_t value = 0;
  for (int i = 0; i < size; ++i) value = value << 8 | b[at + i];
  return value;
}

uint32_t littleEndian(const Bytes& b, size_t at, int size) {
  uint32_t value = 0;
  for (int i = size - 1; i >= 0; --i) value = value << 8 | b[at + i];
  return value;
}

bool startsWith(const Bytes& b, const std::string& magic, size_t at = 0) {
  if (b.size() < at + magic.size()) return false;
  for (size_t i = 0; i < magic.size(); ++i) {
    if (b[at + i] != static_cast<unsigned char>(magic[i])) return false;
  }
  return true;
}

std::optional<cv::Size> sizeOf(long long width, long long height) {
  // The upper bound keeps the casts to int exact and lets width times height fit in a long long.
  if (width <= 0 || height <= 0 || width > 1 << 30 || height > 1 << 30) return std::nullopt;
  return cv::Size(static_cast<int>(width), static_cast<int>(height));
}

std::optional<cv::Size> pngSize(const Bytes& b) {
  // The 8-byte signature and the chunk's 4-byte length put the IHDR name at 12, width at 16 and
  // height at 20, so 24 bytes are enough.
  if (b.size() < 24 || !startsWith(b, "IHDR", 12)) return std::nullopt;
  return sizeOf(bigEndian(b, 16, 4), bigEndian(b, 20, 4));
}

std::optional<cv::Size> bmpSize(const Bytes& b) {
  if (b.size() < 26) return std::nullopt;
  if (littleEndian(b, 14, 4) == 12) {  // the old OS/2 header: 16-bit sizes
    return sizeOf(littleEndian(b, 18, 2), littleEndian(b, 20, 2));
  }
  const auto height = static_cast<int32_t>(littleEndian(b, 22, 4));  // negative: top-down
  // The height is widened before it is negated, because the lowest 32-bit value has no positive
  // counterpart in 32 bits.
  return sizeOf(static_cast<int32_t>(littleEndian(b, 18, 4)),
                height < 0 ? -static_cast<long long>(height) : height);
}

// P1 to P6: the magic, then width and height as decimal text, with '#' comments between.
std::optional<cv::Size> pnmSize(const Bytes& b) {
  size_t at = 2;
  long long numbers[2] = {0, 0};
  for (long long& number : numbers) {
    for (;;) {
      while (at < b.size() && std::isspace(b[at])) ++at;
      if (at < b.size() && b[at] == '#') {
        while (at < b.size() && b[at] != '\n') ++at;
        continue;
      }
      break;
    }
    if (at >= b.size() || !std::isdigit(b[at])) return std::nullopt;
    // The bound prevents overflow on long digit runs: the loop then stops in front of another
    // digit, which the check below refuses.
    for (; at < b.size() && std::isdigit(b[at]) && number < (1LL << 40); ++at) {
      number = number * 10 + (b[at] - '0');
    }
    // A number ends at white space or a comment: one cut short is not a size.
    if (at >= b.size() || !(std::isspace(b[at]) || b[at] == '#')) return std::nullopt;
  }
  return sizeOf(numbers[0], numbers[1]);
}

// The first image directory's ImageWidth (256) and ImageLength (257).
std::optional<cv::Size> tiffSize(const std::filesystem::path& path, const Bytes& start) {
  if (start.size() < 8) return std::nullopt;
  const bool little = start[0] == 'I';
  const auto number = [little](const Bytes& b, size_t at, int size) {
    return little ? littleEndian(b, at, size) : bigEndian(b, at, size);
  };
  // The byte order mark decides how every later number is read, starting with the directory's
  // offset in the file.
  const uint32_t directory = number(start, 4, 4);
  std::ifstream in(path, std::ios::binary);
  in.seekg(directory);
  Bytes b(2);
  if (!in.read(reinterpret_cast<char*>(b.data()), 2)) return std::nullopt;
  const uint32_t entries = number(b, 0, 2);
  // Each entry takes 12 bytes and the count has 16 bits, so this buffer stays below 800 KB
  // whatever the file claims.
  b.resize(12 * size_t{entries});
  if (!in.read(reinterpret_cast<char*>(b.data()), static_cast<std::streamsize>(b.size()))) {
    return std::nullopt;
  }
  // A tag that is absent or of another type leaves its size at 0, which sizeOf() refuses.
  long long width = 0, height = 0;
  for (uint32_t i = 0; i < entries; ++i) {
    const size_t at = 12 * size_t{i};
    const uint32_t tag = number(b, at, 2);
    const uint32_t type = number(b, at + 2, 2);
    // SHORT values sit in the first two bytes of the value field, LONG in all four.
    const uint32_t value = type == 3 ? number(b, at + 8, 2) : type == 4 ? number(b, at + 8, 4) : 0;
    if (tag == 256) width = value;
    if (tag == 257) height = value;
  }
  return sizeOf(width, height);
}

std::optional<cv::Size> webpSize(const Bytes& b) {
  if (b.size() < 30) return std::nullopt;
  if (startsWith(b, "VP8X", 12)) {
    // This variant stores each size minus one in 24 bits, so 639 means 640.
    return sizeOf(littleEndian(b, 24, 3) + 1LL, littleEndian(b, 27, 3) + 1LL);
  }
  if (startsWith(b, "VP8L", 12) && b[20] == 0x2F) {
    // Two 14-bit sizes, each minus one, are packed together: the low 14 bits hold the width, the
    // next 14 the height.
    const uint32_t bits = littleEndian(b, 21, 4);
    return sizeOf((bits & 0x3FFF) + 1LL, (bits >> 14 & 0x3FFF) + 1LL);
  }
  if (startsWith(b, "VP8 ", 12)) {
    // The top two bits of each field are a scaling hint, not part of the size.
    return sizeOf(littleEndian(b, 26, 2) & 0x3FFF, littleEndian(b, 28, 2) & 0x3FFF);
  }
  return std::nullopt;
}

}  // namespace

std::optional<cv::Size> jpegFrameSize(const unsigned char* data, size_t size) {
  const auto number = [data](size_t at) { return uint32_t{data[at]} << 8 | data[at + 1]; };
  if (size < 2 || data[0] != 0xFF || data[1] != 0xD8) return std::nullopt;
  size_t at = 2;
  // Walks from marker to marker until a frame header turns up; four bytes must remain for a marker
  // and its length.
  while (at + 4 <= size) {
    if (data[at] != 0xFF) return std::nullopt;
    const unsigned char marker = data[at + 1];
    if (marker == 0xFF) {  // fill byte
      ++at;
      continue;
    }
    if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8)) {  // no length
      at += 2;
      continue;
    }
    // C4, C8 and CC lie in the same range but do not start a frame.
    const bool frameHeader =
        marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
    if (frameHeader) {
      if (at + 9 > size) return std::nullopt;
      // The height comes before the width, after the marker, the length and one precision byte.
      return sizeOf(number(at + 7), number(at + 5));
    }
    const uint32_t length = number(at + 2);
    if (length < 2) return std::nullopt;
    // The length counts its own two bytes but not the marker's: a segment at 2 with length 16 puts
    // the next marker at 20.
    at += 2 + length;
  }
  return std::nullopt;
}

std::string sizeText(cv::Size size) {
  return std::to_string(size.width) + "x" + std::to_string(size.height);
}

std::optional<cv::Size> pictureHeaderSize(const std::filesystem::path& path) {
  const Bytes start = readStart(path, kHeaderBytes);
  if (startsWith(start, "\x89PNG\r\n\x1a\n")) return pngSize(start);
  if (startsWith(start, "\xFF\xD8")) {
    const Bytes search = readStart(path, kJpegSearchBytes);
    return jpegFrameSize(search.data(), search.size());
  }
  if (startsWith(start, "BM")) return bmpSize(start);
  if (start.size() >= 2 && start[0] == 'P' && start[1] >= '1' && start[1] <= '6') {
    return pnmSize(start);
  }
  // The explicit length 4 keeps the zero byte, at which a plain literal would end.
  if (startsWith(start, std::string("II*\0", 4)) || startsWith(start, std::string("MM\0*", 4))) {
    return tiffSize(path, start);
  }
  if (startsWith(start, "RIFF") && startsWith(start, "WEBP", 8)) return webpSize(start);
  return std::nullopt;
}

cv::Mat readPicture(const std::filesystem::path& path, int imreadFlags,
                    const std::function<void(cv::Size)>& checkSize) {
  checkInputFile(path, "picture");
  const std::optional<cv::Size> announced = pictureHeaderSize(path);
  if (!announced) {
    // Only formats whose size can be known before decoding are read: any other could announce
    // more pixels than memory holds.
    throw Error(path.string() +
                ": not a readable picture (PNG, JPEG, BMP, PNM, TIFF or WebP expected)");
  }
  // Widened before multiplying, since the product of two accepted sizes can exceed an int.
  if (static_cast<long long>(announced->width) * announced->height > kMaxPicturePixels) {
    throw Error(path.string() + ": picture of " + sizeText(*announced) +
                " pixels is too large (at most 64 million pixels)");
  }
  // checkSize can refuse a picture only by throwing; doing so here saves the decoding.
  if (checkSize) checkSize(*announced);
  cv::Mat image;
  try {
    image = cv::imread(path.string(), imreadFlags);
  } catch (const cv::Exception& e) {
    throw Error(path.string() + ": not a readable picture (" + e.msg + ")");
  }
  if (image.empty()) throw Error(path.string() + ": not a readable picture");
  // Checked again because decoding can change the size, for example when imread applies an EXIF
  // rotation that swaps width and height.
  if (checkSize) checkSize(image.size());
  return image;
}

}  // namespace trailscope
