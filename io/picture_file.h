#pragma once

#include <filesystem>
#include <functional>
#include <opencv2/core.hpp>
#include <optional>
#include <string>

namespace trailscope {

// The largest picture read: far beyond any camera, far below what exhausts memory (a 1 MB PNG
// can announce 32768x32768 pixels, 3 GB decoded).
inline constexpr long long kMaxPicturePixels = 64LL * 1000 * 1000;

// "WIDTHxHEIGHT", as messages give sizes.
std::string sizeText(cv::Size size);

// The width and height a picture's header announces, read without decoding it: PNG, JPEG, BMP,
// PNM (P1 to P6), TIFF and WebP. nullopt for any other content, or a header cut short.
std::optional<cv::Size> pictureHeaderSize(const std::filesystem::path& path);

// The size in a JPEG's frame header (SOF0 to SOF15), found after the segments before it; also
// each packet of an MJPEG video. nullopt when the data is not a JPEG or is cut short.
std::optional<cv::Size> jpegFrameSize(const unsigned char* data, size_t size);

// Reads a picture with cv::imread's flags. The file is checked first (checkInputFile), then the
// size its header announces: over kMaxPicturePixels is refused, and checkSize (when given) may
// refuse it by throwing Error, all before anything is decoded. checkSize sees the decoded
// picture's size once more. Throws Error naming the file and the cause.
cv::Mat readPicture(const std::filesystem::path& path, int imreadFlags,
                    const std::function<void(cv::Size)>& checkSize = {});

}  // namespace trailscope
