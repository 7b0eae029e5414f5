#pragma once

#include <opencv2/core.hpp>
#include <vector>

namespace trailscope {

// Ways of dividing the pixels of a blob that holds several animals.

// Erosions of a blob's pixels and its division into eroded cores, on a picture of the blob's box
// only; the working pictures are kept from call to call, so a tracker that holds one allocates
// nothing per frame. The results are those of cv::erode (3x3, `erosions` iterations) and of
// cv::distanceTransform (L2, 5x5 mask, labels of the zero components) on the blob drawn into its
// box with one pixel of margin, to the last pixel, without their set-up and allocations.
class BlobEroder {
 public:
  // The blob eroded `erosions` times (3x3); each remaining 8-connected core of at least
  // `minCoreArea` pixels takes the blob pixels nearest to it (in the chamfer distance over the
  // box). Fills `parts` (one pixel list per core, cores in the order of their first 2x2 block,
  // pixels in the order of `pixels`) and returns their number; 0 or 1 core leaves `parts` empty
  // and returns the count.
  int splitByErosion(const std::vector<cv::Point>& pixels, int erosions, int minCoreArea,
                     std::vector<std::vector<cv::Point>>& parts);

  // The pixels left after eroding the blob `erosions` times (3x3): the body without its thin
  // legs and antennae, whose centre and axis are those of the body itself. Fills `core`.
  void erodedCore(const std::vector<cv::Point>& pixels, int erosions, std::vector<cv::Point>& core);
  // Whether a body is measured from its eroded core: `erosions` > 0 and the core (into `core`)
  // keeps at least a third of the pixels; a thin or small body is measured whole.
  bool strip(const std::vector<cv::Point>& pixels, int erosions, std::vector<cv::Point>& core);

 private:
  // Draws the pixels into blob_ over their box with one pixel of margin.
  void draw(const std::vector<cv::Point>& pixels);
  // The blob eroded n times (3x3) into eroded_ (beyond the picture counts as empty: its margin
  // is empty anyway).
  void erode(int n);
  // Whether picture pixel (x, y) is left after the latest erode.
  bool survives(int x, int y) const;
  // The 8-connected components of the blob eroded n times with at least minArea pixels into
  // core_ (core index + 1, 0 elsewhere), numbered in the order of their first 2x2 block, as
  // cv::connectedComponents numbers them; returns their number.
  int labelCores(const std::vector<cv::Point>& pixels, int n, int minArea);
  // Every pixel of the picture takes the label of its nearest core (core_ into nearest_).
  void nearestCores();

  int width_ = 0, height_ = 0;
  cv::Point origin_;  // where the picture's (0, 0) lies in the frame
  // Per picture pixel, 1 for a pixel of the blob, else 0; then after the erosions along the
  // rows, and after the erosions along the columns too.
  std::vector<unsigned char> blob_, across_, scratch_, eroded_;
  std::vector<int> component_, core_;
  // Per pixel of the picture with its border: the chamfer distance to the nearest core and that
  // core's label; and for the row being done, the best of the neighbours tried so far.
  std::vector<unsigned> distance_, rowDistance_;
  std::vector<int> label_, rowCore_;
  std::vector<cv::Point> survivors_, stack_;  // picture coordinates
  struct Component {
    int area = 0;
    long long firstBlock = 0;  // block row * blocks per row + block column of its first 2x2 block
    int core = -1;
  };
  std::vector<Component> components_;
  std::vector<int> order_;
};

// Where one animal is believed to be: its centre and the direction of its long axis (radians).
struct BodyPlacement {
  cv::Point2d centre;
  double axis = 0.0;
};

// Divides the pixels among k placed bodies, each an ellipse with semi-axes `along` and `across`:
// each pixel goes to the body in whose ellipse metric it is nearest (the first body on a tie);
// then each body is moved to the centre and axis of its share; `rounds` times. The working
// memory is kept from call to call.
class BodySplitter {
 public:
  // `bodies` is updated in place; `shares` receives one pixel list per body (possibly empty), the
  // pixels in the order of `pixels`.
  void split(const std::vector<cv::Point>& pixels, double along, double across, int rounds,
             std::vector<BodyPlacement>& bodies, std::vector<std::vector<cv::Point>>& shares);

 private:
  std::vector<double> xs_, ys_, best_;  // per pixel: position, least distance so far
  std::vector<double> ownerTag_;       // per pixel: the body of that distance
  std::vector<int> owner_;              // the same as an index
  // Per body: its share's pixels, the sums of their coordinates, their centre and the sums of
  // the products of their offsets from it.
  struct Sums {
    long long count = 0, sumX = 0, sumY = 0;
    double x = 0.0, y = 0.0, xx = 0.0, yy = 0.0, xy = 0.0;
  };
  std::vector<Sums> sums_;
};

// Cuts the pixels into k groups of equal size along their long axis (for a new blob that holds
// k animals side by side along it).
void splitAlongAxis(const std::vector<cv::Point>& pixels, int k,
                    std::vector<std::vector<cv::Point>>& parts);

}  // namespace trailscope
