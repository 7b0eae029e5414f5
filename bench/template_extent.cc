// Prints the extent of body templates: "FILE LENGTH WIDTH" in quarter-size pixels (the set
// pixels' extent along x and along y), for comparing a learned template with a drawn one.
#include <cstdio>
#include <opencv2/imgcodecs.hpp>

#include "setup/template_learner.h"

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const cv::Mat image = cv::imread(argv[i], cv::IMREAD_COLOR);
    if (image.empty()) {
      std::fprintf(stderr, "template_extent: %s: not a readable picture\n", argv[i]);
      return 1;
    }
    const cv::Size extent = trailscope::templateExtent(image);
    std::printf("%s %d %d\n", argv[i], extent.width, extent.height);
  }
  return 0;
}
