#pragma once

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "review/run_tracks.h"

namespace trailscope {

// The name of the corrections file beside a run.
inline constexpr char kCorrectionsFileName[] = "corrections.txt";

// One correction of a run's identities, as one line of a corrections file says it:
//   swap A B from F          ids A and B exchange their rows from frame F on
//   merge A into B           A's rows become B's (a track that broke); the frames between them
//                            are filled in on the straight line, marked predicted
//   split A at F             A's rows from frame F on get a new id, one above the largest so far
//   delete A                 every row of A (a false track)
//   delete A frames F-G      A's rows in frames F to G; they must include its first or its last
//                            row, so that A keeps no gap (split it first otherwise)
//   name A "LABEL"           a label for A (a paint mark's code), recorded in run.json
//   accept F A B ...         the contact of contacts.csv that begins at frame F with the ids
//                            A B ... (as that file names them; not checked against the tables)
//                            was reviewed and is right as the lines before leave it; changes no
//                            table (the review window asks about it no more)
struct Correction {
  enum class Kind { kSwap, kMerge, kSplit, kDelete, kName, kAccept };
  Kind kind = Kind::kSwap;
  int id = 0;            // A
  int other = 0;         // B of swap and merge
  int from = 0;          // F of swap, split and delete (0: delete every row)
  int to = 0;            // G of delete
  std::string name;      // LABEL of name
  std::vector<int> ids;  // A B ... of accept, ascending; F is `from`
  int line = 0;          // its line in the file it came from; 0 when it came from elsewhere

  bool operator==(const Correction& o) const {
    return kind == o.kind && id == o.id && other == o.other && from == o.from && to == o.to &&
           name == o.name && ids == o.ids;
  }
};

// What is wrong with `label` as the label of a name line ("" when nothing is): empty, a double
// quote (it ends the label), a control character.
std::string labelProblem(const std::string& label);

// The correction as a line of a corrections file, without the newline.
std::string correctionText(const Correction& correction);

// Reads corrections, one per line; blank lines and text after '#' are skipped. Throws Error
// naming `file`, the line and what is wrong with it (an unknown word, a missing or surplus
// argument, a number that is not a whole number of 0 or more, a label with a quote or a control
// character); then nothing is returned.
std::vector<Correction> parseCorrections(const std::string& text,
                                         const std::filesystem::path& file);
// The same from a file; a missing file holds no corrections.
std::vector<Correction> readCorrections(const std::filesystem::path& file);

// Writes the corrections, one per line, to `file` atomically: a kill while writing leaves the
// earlier file whole. Throws Error naming the file when it cannot be written.
void writeCorrections(const std::vector<Correction>& corrections,
                      const std::filesystem::path& file);

// Tracks after corrections, with the labels given.
struct CorrectedTracks {
  RunTracks tracks;
  std::vector<std::pair<int, std::string>> names;  // by id, ascending
  // The largest id so far, the run's and those splits made (a split's new id is one above it).
  int largestId = -1;
};

// Whether the correction changes the tables (every kind but accept).
inline bool changesTables(const Correction& c) { return c.kind != Correction::Kind::kAccept; }

// Applies the corrections in order to a copy of `tracks`. Throws Error naming `file`, the
// correction's line and the reason when one cannot apply to the tracks as the corrections
// before it left them: an id that does not exist (then), a frame below 1 or past
// `framesInRun`, a swap or a deletion that would leave an id with a gap in its frames, a merge of
// overlapping ids, a split outside the id's frames. Nothing is applied then.
CorrectedTracks applyCorrections(const RunTracks& tracks,
                                 const std::vector<Correction>& corrections, int framesInRun,
                                 const std::filesystem::path& file);

// Applies more corrections to `state` (what applyCorrections gave) in place, in time
// proportional to the rows of the ids they touch, not to the run's: how the review window adds
// a correction to a long run. Refuses as applyCorrections; `state` is unchanged then.
void applyMoreCorrections(CorrectedTracks& state, const std::vector<Correction>& added,
                          int framesInRun, const std::filesystem::path& file);

}  // namespace trailscope
