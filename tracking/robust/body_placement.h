#pragma once

#include <opencv2/core.hpp>
#include <vector>

#include "tracking/robust/blob_split.h"
#include "tracking/robust/detection.h"

namespace trailscope {

// A body's ellipse: its semi-axes along and across its axis, pixels.
struct BodySize {
  double along = 1.0;
  double across = 1.0;
};

// How touching bodies are fitted to the blob they make together.
struct PlacementSettings {
  // Rounds over all the bodies; 0 leaves them where they are.
  int rounds = 1;
  // What a background pixel inside a body costs against what a blob pixel it explains gains
  // (1 each); > 0.
  double outsideCost = 2.0;
  // The first turn tried for a body's axis, radians; 0 keeps the axes as given.
  double turn = 0.2;
  // Only a body more than this much under the others (chord length summed over the rows,
  // pixels) is fitted; below 0 every body is, even one alone.
  double minHidden = 0.0;
  // 3x3 erosions of the blob before the fit: the bodies without legs and antennae.
  int erosions = 0;
};

// Where touching bodies lie in the blob they make together. Each share of the pixels ends where
// the other body begins, so a share's centre is pushed away from the other animal by about half
// of what the two hide of each other. Here the bodies are fitted jointly: their union should
// cover the blob's pixels and little else, a body may lie over another (the hidden part of one
// animal is under the other), and each has its own size. Each body in turn, the others held,
// moves along and across its axis (and turns, when asked) while that gains: a blob pixel under
// none of the others gains 1, a background pixel under none of them costs `outsideCost`. A
// chord of a body on a row covers a fraction of its end pixels, so the fit moves by less than
// a pixel. Each row's count of blob pixels is summed once per blob (over its box), so each try
// reads only the rows the body spans. A body takes at most five steps per round (from a pixel
// down to a quarter of one): the tracker calls it every frame from where the last frame left the
// bodies, so over a contact the fit keeps refining at a small cost per frame. The working memory
// is kept from call to call.
class BodyPlacer {
 public:
  // `bodies` (centre and axis each) are moved in place; `sizes` parallel to them.
  void place(const Detection& blob, std::vector<BodyPlacement>& bodies,
             const std::vector<BodySize>& sizes, const PlacementSettings& settings);
  // Whether body i was fitted by the latest place(): false for a body under none of the others.
  bool fitted(size_t i) const { return i < hidden_.size() && hidden_[i]; }

 private:
  // A body's ellipse as the rows see it: on row y it spans the roots of
  // a x^2 + bPerY dy x + kyy dy^2 - 1 = 0 (x from the centre, dy = y - centre).
  struct RowShape {
    double cx, cy, a, bPerY, kyy;
    double half;    // 1 / (2 a)
    double reachY;  // half the height of the ellipse's bounding box
    RowShape(const BodyPlacement& pose, const BodySize& size);
    // The same ellipse with its centre at `centre`: all but the centre depend on the axis only.
    RowShape movedTo(cv::Point2d centre) const;
    // The chord on row y; false when the row misses the ellipse.
    bool chord(int y, double& from, double& to) const;
  };
  struct Chord {
    double from, to;
  };
  // Blob pixels (a fraction of each end pixel) on row y from x = from to x = to.
  double blobLength(int y, double from, double to) const;
  double blobUpTo(int row, double x) const;
  // Whether any body lies more than minHidden under the others (hidden_ per body).
  bool overlap(const std::vector<BodyPlacement>& bodies, double minHidden);
  // The blob's pixels (eroded) over its box and each row's running count (counts_).
  void takeBlob(const Detection& blob, int erosions);
  // The other bodies' chords on the rows body i can reach, into otherChords_.
  void gatherOthers(size_t i, const BodyPlacement& pose);
  // What a body of this shape gains with the others where gatherOthers found them.
  double gain(const RowShape& shape) const;
  // How much of the body's chords lies under the other bodies' (pixels of length).
  double hiddenLength(const RowShape& shape) const;

  cv::Rect box_;
  // Per row of the box, blob pixels left of each column (width + 1); whole numbers, held as
  // doubles so that a try reads them without converting.
  std::vector<double> counts_;
  std::vector<unsigned char> filled_;
  BlobEroder eroder_;
  std::vector<cv::Point> core_;
  std::vector<char> hidden_;
  std::vector<RowShape> shapes_;  // every body's ellipse where it is
  const std::vector<BodySize>* sizes_ = nullptr;
  double outsideCost_ = 1.0;
  // Per row from othersFirstRow_, where its chords begin in otherChords_ (one entry more).
  std::vector<Chord> otherChords_;
  std::vector<int> otherStart_;
  int othersFirstRow_ = 0;
};

}  // namespace trailscope
