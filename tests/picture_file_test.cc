// Picture sizes read from the file headers, before decoding: every format the tracker reads, and
// every cut of each header (a size is either right or not given, never wrong, never read past
// the end).
#include "io/picture_file.h"

#include <gtest/gtest.h>

#include <opencv2/imgcodecs.hpp>

#include "tests/test_support.h"

namespace trailscope {
namespace {

using testing::readFile;
using testing::TempDir;
using testing::writeFile;

// One way of writing a picture. The extension picks OpenCV's encoder, and the parameters pick a
// variant within it, so two entries can share an extension.
struct Format {
  const char* name;
  const char* extension;
  int channels;
  std::vector<int> parameters;  // cv::imwrite's
};

// GoogleTest finds this by argument-dependent lookup and prints the name in place of the struct's
// raw bytes.
void PrintTo(const Format& f, std::ostream* os) { *os << f.name; }

class HeaderSize : public ::testing::TestWithParam<Format> {};

TEST_P(HeaderSize, IsTheWrittenSizeAndNoCutGivesAnother) {
  // The sides differ, so a reader that swaps width and height fails.
  const cv::Size size(37, 23);
  TempDir folder;
  const auto file = folder / (std::string("picture") + GetParam().extension);
  const cv::Mat picture(size, GetParam().channels == 1 ? CV_8UC1 : CV_8UC3, cv::Scalar::all(90));
  ASSERT_TRUE(cv::imwrite(file.string(), picture, GetParam().parameters));
  EXPECT_EQ(pictureHeaderSize(file), std::optional<cv::Size>(size));

  const std::string whole = readFile(file);
  const auto cut = folder / "cut";
  // Cuts run from 0 bytes to one short of the whole file, or to 399 bytes for longer files.
  for (size_t length = 0; length < std::min<size_t>(whole.size(), 400); ++length) {
    writeFile(cut, whole.substr(0, length));
    const auto found = pictureHeaderSize(cut);
    // The message is built only on failure, which needs a size to be present, so dereferencing it
    // there is valid.
    EXPECT_TRUE(!found || *found == size) << length << " bytes: " << *found;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Formats, HeaderSize,
    ::testing::Values(Format{"Png", ".png", 3, {}}, Format{"Jpeg", ".jpg", 3, {}},
                      Format{"ProgressiveJpeg", ".jpg", 3, {cv::IMWRITE_JPEG_PROGRESSIVE, 1}},
                      Format{"Bmp", ".bmp", 3, {}}, Format{"GrayBmp", ".bmp", 1, {}},
                      Format{"Ppm", ".ppm", 3, {}}, Format{"Pgm", ".pgm", 1, {}},
                      Format{"Tiff", ".tif", 3, {}},
                      Format{"LosslessWebp", ".webp", 3, {cv::IMWRITE_WEBP_QUALITY, 101}},
                      Format{"LossyWebp", ".webp", 3, {cv::IMWRITE_WEBP_QUALITY, 80}}),
    [](const auto& info) { return std::string(info.param.name); });

// The parameterised suite registers as Formats/HeaderSize, so this plain suite of the same name
// does not clash with it.
TEST(HeaderSize, PnmCommentsAreSkippedAndUnknownContentGivesNone) {
  TempDir folder;
  const auto file = folder / "picture";
  // One comment stands on its own line before the width and one follows the width on its line; 37
  // * 23 * 3 = 2553 sample bytes complete the picture.
  writeFile(file, "P6\n# made by hand\n37 # width\n23\n255\n" + std::string(37 * 23 * 3, 'x'));
  EXPECT_EQ(pictureHeaderSize(file), std::optional<cv::Size>(cv::Size(37, 23)));
  // The explicit length of 10 keeps the closing zero byte, where construction from a plain C
  // string would stop.
  for (const std::string& content : {std::string(""), std::string("GIF89a%\x01\x17\x00", 10),
                                     std::string("not a picture at all")}) {
    writeFile(file, content);
    EXPECT_EQ(pictureHeaderSize(file), std::nullopt) << content;
  }
}

}  // namespace
}  // namespace trailscope
