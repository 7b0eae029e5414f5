#pragma once

#include <opencv2/core.hpp>
#include <vector>

#include "tracking/robust/blob_split.h"
#include "tracking/robust/body_placement.h"
#include "tracking/robust/detection.h"

namespace trailscope {

// The silhouette of the recording's animals, learnt from animals seen alone: for each place of a
// body's frame (along its axis toward the head, across it to the left, each in units of the
// animal's own semi-axis, so that one silhouette serves animals of every size), the share of
// animals whose stripped body (legs and antennae eroded away) covered it. An ellipse explains a
// body poorly where it matters in a contact: an ant is a large abdomen, a thin waist and a
// head, so two ellipses fitted to two touching ants sit closer together than the ants, and ants
// lying over each other are pushed apart.
class BodyTemplate {
 public:
  // Adds a body seen alone: its stripped pixels, their centre, its heading (radians, toward the
  // head) and its semi-axes.
  void learn(const std::vector<cv::Point>& core, cv::Point2d centre, double heading,
             const BodySize& size);
  int samples() const { return samples_; }

  // A place of the body's frame where animals were seen, and how often (0 to 1).
  struct Cell {
    double along, across;  // in semi-axes
    double share;
  };
  // The places seen in more than a few per cent of the animals, brought up to date with the
  // samples learnt since the last call.
  const std::vector<Cell>& cells();
  // How often animals covered the place (along, across), in semi-axes; 0 outside the grid. As
  // of the latest cells().
  double at(double along, double across) const;
  // at() for n places at once: (along[k], across[k]) into share[k].
  void at(const double* along, const double* across, size_t n, double* share) const;
  // How far cells() reach along and across a body of this size, pixels.
  cv::Point2d extent(const BodySize& size);
  // Half the width and height of the box around a body of this size and axis that holds all of
  // cells(), pixels.
  cv::Point2d reach(const BodySize& size, double axis);

  // Grid: along in [-kAlongReach, kAlongReach], across in [-kAcrossReach, kAcrossReach].
  static constexpr double kAlongReach = 1.5;
  static constexpr double kAcrossReach = 3.0;
  static constexpr int kAlongCells = 121;
  static constexpr int kAcrossCells = 49;

 private:
  std::vector<double> counts_ = std::vector<double>(kAlongCells * kAcrossCells, 0.0);
  int samples_ = 0;
  int cellsFrom_ = -1;  // samples_ when cells_ was made
  std::vector<Cell> cells_;
  // counts_ / samples_ as of the latest cells()
  std::vector<float> shares_ = std::vector<float>(kAlongCells * kAcrossCells, 0.0f);
  double alongExtent_ = 0.0, acrossExtent_ = 0.0;  // of cells_, in semi-axes
  std::vector<unsigned char> mask_;  // the latest body's pixels over their box
};

// Where touching bodies lie in the blob they make together, each drawn as the recording's
// silhouette at its own size: their union should cover the blob's pixels (stripped as an animal
// alone is measured) and little else. A body may lie over another. Each body in turn, the
// others held, climbs the slope of what it gains: a blob pixel the body adds to the union gains
// 1, a background pixel costs `outsideCost`, each in the share the silhouette gives it (the
// union of shares s and t being s + t - s t). The silhouette is read at places a pixel apart and
// the gain between pixels is interpolated, so the bodies move by fractions of a pixel. The
// bodies' axes point toward their heads. The working memory is kept from call to call.
class TemplatePlacer {
 public:
  // `alternatives`, when not empty, holds for each body another place to start from (its
  // share's): in the first round, each body starts from the better of its place and that one,
  // the others held.
  void place(const Detection& blob, std::vector<BodyPlacement>& bodies,
             const std::vector<BodySize>& sizes, BodyTemplate& shape,
             const PlacementSettings& settings,
             const std::vector<BodyPlacement>& alternatives = {});

 private:
  // Per pixel of `reach`, the box that body i can reach in its search (region_), what it gains
  // there: the pixel's worth (1 on the blob, -outsideCost off it) times the share the other
  // bodies leave uncovered.
  void gatherOthers(size_t i, const cv::Rect& reach, const std::vector<BodyPlacement>& bodies,
                    const std::vector<BodySize>& sizes, BodyTemplate& shape);
  // The cells of a body of this size, into cellAlong_, cellAcross_ and cellShare_.
  void takeCells(const std::vector<BodyTemplate::Cell>& cells, const BodySize& size);
  // What the body of the latest takeCells gains at `pose`, and the slope of that gain: per pixel
  // along x and y, and per radian of turn.
  double gainSlope(const BodyPlacement& pose, cv::Point3d& slope) const;
  // The box around a body with room for its search.
  cv::Rect searchBox(const BodyPlacement& body, const BodySize& size, BodyTemplate& shape) const;

  cv::Rect area_;    // the work area in frame pixels: the blob and every body's search box
  cv::Rect region_;  // body i's search box within it
  double outsideCost_ = 1.0;
  std::vector<double> worth_;            // over area_
  std::vector<double> free_;             // over region_
  // Per body, what its silhouette leaves uncovered (1 - share) over the box it reaches, drawn as
  // gatherOthers asks for it and kept until the body moves: in a round over k bodies, each is
  // drawn about twice instead of k - 1 times.
  struct Drawing {
    cv::Rect box;
    std::vector<double> uncovered;
    struct Run {
      int first, last;  // empty when first > last
    };
    std::vector<Run> drawn;  // per row of the box, the pixels drawn
    bool current = false;
  };
  std::vector<Drawing> drawings_;
  std::vector<float> gainAt_;            // over region_
  // The body being fitted: its cells' offsets from its centre along and across its axis
  // (pixels) and their shares.
  std::vector<float> cellAlong_, cellAcross_, cellShare_;
  BlobEroder eroder_;
  std::vector<cv::Point> core_;
};

}  // namespace trailscope
