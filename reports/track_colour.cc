#include "reports/track_colour.h"

namespace trailscope {

cv::Scalar trackColour(int id) {
  // Tableau 10, in BGR order: distinct hues that stay readable on a light picture.
  static const cv::Scalar kPalette[] = {
      {180, 119, 31}, {14, 127, 255},  {44, 160, 44},   {40, 39, 214},  {189, 103, 148},
      {75, 86, 140},  {194, 119, 227}, {127, 127, 127}, {34, 189, 188}, {207, 190, 23}};
  constexpr int kSize = sizeof kPalette / sizeof kPalette[0];
  return kPalette[((id % kSize) + kSize) % kSize];
}

}  // namespace trailscope
