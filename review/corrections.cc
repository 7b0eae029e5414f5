/*
 * Reads, writes and applies corrections of a run's identities. Text goes line by line through
 * comment removal, splitting into words and parseLine, which checks form only; whether an id or
 * frame exists is decided later, when the correction is applied. Applying goes through an Applier,
 * which works in order on copies of the touched ids, so that each correction sees the result of
 * those before it. The caller's state changes only in commitTo, after the whole list has
 * succeeded.
 */
#include "review/corrections.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <fstream>
#include <map>
#include <sstream>
#include <string_view>
#include <system_error>

#include "common/error.h"
#include "io/output_file.h"
#include "review/text_lines.h"

namespace trailscope {

namespace {

using Kind = Correction::Kind;

// The words of a line: whitespace-separated, with one double-quoted label allowed.
std::vector<std::string> words(std::string_view line, const std::string& where) {
  std::vector<std::string> out;
  size_t i = 0;
  while (i < line.size()) {
    if (line[i] == ' ' || line[i] == '\t') {
      ++i;
    } else if (line[i] == '"') {
      const size_t close = line.find('"', i + 1);
      if (close == std::string_view::npos)
        throw Error(where + ": a label without its closing quote");
      // The quotes stay on the word, which lets parseLine tell a label from a bare word: name 4 "A
      // B" gives three words, the last with its quotes.
      out.emplace_back(line.substr(i, close + 1 - i));
      i = close + 1;
    } else {
      size_t end = i;
      while (end < line.size() && line[end] != ' ' && line[end] != '\t') ++end;
      out.emplace_back(line.substr(i, end - i));
      i = end;
    }
  }
  return out;
}

int wholeNumber(const std::string& text, const char* what, const std::string& where) {
  int value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Parsing must use up the whole text, so "12x" is refused, as are a leading blank, a plus sign
  // and a number too large for int.
  if (text.empty() || ec != std::errc() || end != text.data() + text.size() || value < 0) {
    throw Error(where + ": " + what + " '" + text + "' is not a whole number of 0 or more");
  }
  return value;
}

// Needs at least one word. In each branch `expect` comes first, since it checks the word count
// that the indexing after it relies on.
Correction parseLine(const std::vector<std::string>& w, const std::string& where) {
  static const char* kForms =
      "swap A B from F, merge A into B, split A at F, delete A, delete A frames F-G, "
      "name A \"LABEL\", accept F A B ...";
  const auto expect = [&](bool ok) {
    if (!ok) throw Error(where + ": '" + w[0] + "' takes the form of one of: " + kForms);
  };
  Correction c;
  if (w[0] == "swap") {
    expect(w.size() == 5 && w[3] == "from");
    c.kind = Kind::kSwap;
    c.id = wholeNumber(w[1], "id", where);
    c.other = wholeNumber(w[2], "id", where);
    c.from = wholeNumber(w[4], "frame", where);
    if (c.id == c.other) throw Error(where + ": an id cannot swap with itself");
  } else if (w[0] == "merge") {
    expect(w.size() == 4 && w[2] == "into");
    c.kind = Kind::kMerge;
    c.id = wholeNumber(w[1], "id", where);
    c.other = wholeNumber(w[3], "id", where);
    if (c.id == c.other) throw Error(where + ": an id cannot merge into itself");
  } else if (w[0] == "split") {
    expect(w.size() == 4 && w[2] == "at");
    c.kind = Kind::kSplit;
    c.id = wholeNumber(w[1], "id", where);
    c.from = wholeNumber(w[3], "frame", where);
  } else if (w[0] == "delete") {
    expect(w.size() == 2 || (w.size() == 4 && w[2] == "frames"));
    c.kind = Kind::kDelete;
    c.id = wholeNumber(w[1], "id", where);
    if (w.size() == 4) {
      // The first dash divides the range: "5-9" gives 5 and 9, while "-5-9" leaves an empty first
      // number, which wholeNumber refuses.
      const size_t dash = w[3].find('-');
      if (dash == std::string::npos) throw Error(where + ": frames '" + w[3] + "' is not F-G");
      c.from = wholeNumber(w[3].substr(0, dash), "frame", where);
      c.to = wholeNumber(w[3].substr(dash + 1), "frame", where);
      if (c.to < c.from) throw Error(where + ": frames '" + w[3] + "' end before they start");
    }
  } else if (w[0] == "name") {
    // A word that starts with a quote also ends with one, as words() guarantees, so cutting one
    // character off each end leaves the label. An empty pair of quotes passes here and is refused
    // by labelProblem.
    expect(w.size() == 3 && w[2].size() >= 2 && w[2].front() == '"');
    c.kind = Kind::kName;
    c.id = wholeNumber(w[1], "id", where);
    c.name = w[2].substr(1, w[2].size() - 2);
    if (const std::string problem = labelProblem(c.name); !problem.empty()) {
      throw Error(where + ": " + problem);
    }
  } else if (w[0] == "accept") {
    expect(w.size() >= 3);
    c.kind = Kind::kAccept;
    c.from = wholeNumber(w[1], "frame", where);
    for (size_t k = 2; k < w.size(); ++k) c.ids.push_back(wholeNumber(w[k], "id", where));
    // Sorting brings equal ids together for the duplicate test, and makes two accepts that list
    // the same ids in different order compare equal.
    std::sort(c.ids.begin(), c.ids.end());
    if (std::adjacent_find(c.ids.begin(), c.ids.end()) != c.ids.end()) {
      throw Error(where + ": an id named twice");
    }
  } else {
    throw Error(where + ": unknown correction '" + w[0] + "' (known: " + kForms + ")");
  }
  return c;
}

// The rows of `track` in frames from `first` to `last` (clipped to the track; may be empty).
TrackRows slice(const TrackRows& track, int first, int last) {
  // With a track of frames 10 to 14, asking for 0 to 11 clips to 10 to 11 and copies the first two
  // rows. A range wholly outside the track ends with first > last and gives no rows.
  TrackRows out;
  first = std::max(first, track.firstFrame);
  last = std::min(last, track.lastFrame());
  out.firstFrame = first;
  if (first <= last) {
    out.rows.assign(track.rows.begin() + (first - track.firstFrame),
                    track.rows.begin() + (last - track.firstFrame + 1));
  }
  return out;
}

// `before` followed by `after`; false when there would be frames between them.
bool join(TrackRows before, const TrackRows& after, TrackRows& out) {
  // An empty side has no meaningful frame numbers, so both sides are tested for rows before any
  // frames are compared. Two empty sides join to an empty track, which is not a failure.
  if (before.rows.empty()) {
    out = after;
    return true;
  }
  if (!after.rows.empty()) {
    if (after.firstFrame != before.lastFrame() + 1) return false;
    before.rows.insert(before.rows.end(), after.rows.begin(), after.rows.end());
  }
  out = std::move(before);
  return true;
}

// The pose between `a` and `b`, a share `t` of the way: positions on the straight line, the
// heading turned the short way round.
TrackRow between(const TrackRow& a, const TrackRow& b, double t) {
  TrackRow row;  // no origin: the run has no such row
  row.x = a.x + (b.x - a.x) * t;
  row.y = a.y + (b.y - a.y) * t;
  // From 170 to -170 the plain difference is -340, which becomes a turn of 20; halfway the heading
  // is 180, and three quarters of the way 185 is brought back to -175.
  double turn = std::remainder(b.heading - a.heading, 360.0);
  row.heading = std::remainder(a.heading + turn * t, 360.0);
  // remainder can return either end of the range; keeping only 180 gives each direction a single
  // value.
  if (row.heading == -180.0) row.heading = 180.0;
  // A row is marked only if its neighbour has a kind, so that tracks without kinds do not gain one
  // through a merge.
  if (a.kind) row.kind = PoseKind::kInterpolated;
  return row;
}

// Applies corrections to a state without changing it: the ids they touch are copied into an
// overlay (an empty TrackRows there: the id is gone), moved into the state by commitTo.
class Applier {
 public:
  // Keeps references to the state's tracks and to the file path, so both must outlive the Applier.
  // Labels are copied into a map for lookup by id, whose order also gives commitTo the ascending
  // list CorrectedTracks asks for.
  Applier(const CorrectedTracks& state, int framesInRun, const std::filesystem::path& file)
      : base_(state.tracks),
        names_(state.names.begin(), state.names.end()),
        largest_(state.largestId),
        framesInRun_(framesInRun),
        file_(file) {}

  void apply(const Correction& c) {
    where_ = file_.string() + ":" + std::to_string(c.line);
    switch (c.kind) {
      case Kind::kSwap:
        swap(c);
        break;
      case Kind::kMerge:
        merge(c);
        break;
      case Kind::kSplit:
        split(c);
        break;
      case Kind::kDelete:
        erase(c);
        break;
      case Kind::kName:
        // Called only for its check: it throws when the id does not exist at this point. A later
        // label for the same id replaces the earlier one.
        rows(c.id);
        names_[c.id] = c.name;
        break;
      case Kind::kAccept:
        accept(c);
        break;
    }
  }

  // To be called once, after the last apply: the overlay is moved out. Any failure in apply throws
  // before this point, which is what leaves the state as it was.
  void commitTo(CorrectedTracks& state) {
    state.tracks.replace(std::move(changed_));
    state.names.assign(names_.begin(), names_.end());
    state.largestId = largest_;
  }

 private:
  [[noreturn]] void fail(const std::string& reason) const { throw Error(where_ + ": " + reason); }

  // The overlay is asked first, so an id emptied by an earlier correction counts as missing even
  // though the base still has its rows. The reference may point into the overlay, and storing
  // under the same id then overwrites what it refers to.
  const TrackRows& rows(int id) const {
    const auto it = changed_.find(id);
    const TrackRows* found = it != changed_.end() ? &it->second : base_.find(id);
    if (!found || found->rows.empty()) fail("there is no id " + std::to_string(id) + " (any more)");
    return *found;
  }
  void checkFrame(int frame) const {
    // Frames count from 1, whereas the parser also lets 0 through.
    if (frame < 1 || frame > framesInRun_) {
      fail("frame " + std::to_string(frame) + " is outside the run's frames 1 to " +
           std::to_string(framesInRun_));
    }
  }
  // Stores `track` under `id`; with no row left, the id is gone.
  void store(int id, TrackRows track) { changed_[id] = std::move(track); }
  std::string gap(int id) const { return "id " + std::to_string(id) + " would skip frames"; }

  void swap(const Correction& c) {
    checkFrame(c.from);
    const TrackRows& a = rows(c.id);
    const TrackRows& b = rows(c.other);
    // Such a swap would exchange nothing, so it is reported rather than accepted without effect.
    if (a.lastFrame() < c.from && b.lastFrame() < c.from) {
      fail("neither id " + std::to_string(c.id) + " nor " + std::to_string(c.other) +
           " has rows from frame " + std::to_string(c.from) + " on");
    }
    // Both results are built before either is stored, because `a` and `b` may refer to the overlay
    // entries being replaced. With A in frames 1 to 10, B in 1 to 20 and a swap from 6, A becomes
    // its own 1 to 5 plus B's 6 to 20, and B ends at 10. Had B started at 8, A would lack 6 and 7
    // and the swap would fail.
    TrackRows newA, newB;
    if (!join(slice(a, 0, c.from - 1), slice(b, c.from, b.lastFrame()), newA)) fail(gap(c.id));
    if (!join(slice(b, 0, c.from - 1), slice(a, c.from, a.lastFrame()), newB)) fail(gap(c.other));
    store(c.id, std::move(newA));
    store(c.other, std::move(newB));
  }

  void merge(const Correction& c) {
    const TrackRows& a = rows(c.id);
    const TrackRows& b = rows(c.other);
    const bool aFirst = a.firstFrame < b.firstFrame;
    const TrackRows& early = aFirst ? a : b;
    const TrackRows& late = aFirst ? b : a;
    // With equal first frames either order will do, since the two then overlap and are refused
    // here.
    if (late.firstFrame <= early.lastFrame()) {
      fail("ids " + std::to_string(c.id) + " and " + std::to_string(c.other) + " share frames " +
           std::to_string(late.firstFrame) + " to " +
           std::to_string(std::min(early.lastFrame(), late.lastFrame())));
    }
    TrackRows merged = early;
    // The number of steps from the last early row to the first late one. For frames 10 and 13 it
    // is 3, so rows for 11 and 12 are added at shares 1/3 and 2/3; adjoining tracks have a span of
    // 1 and get none.
    const int span = late.firstFrame - early.lastFrame();
    for (int k = 1; k < span; ++k) {
      // Both ends are taken from the original tracks, not from the growing `merged`, since each
      // share is measured from the last early row.
      merged.rows.push_back(
          between(early.rows.back(), late.rows.front(), static_cast<double>(k) / span));
    }
    merged.rows.insert(merged.rows.end(), late.rows.begin(), late.rows.end());
    store(c.id, {});
    store(c.other, std::move(merged));
    if (const auto name = names_.find(c.id); name != names_.end()) {
      // A label that B already has is kept; A's label passes to B only when B has none.
      names_.try_emplace(c.other, name->second);
      names_.erase(name);
    }
  }

  void split(const Correction& c) {
    checkFrame(c.from);
    const TrackRows& a = rows(c.id);
    // Splitting at the first frame would leave the old id empty. For frames 10 to 20 the valid
    // values are 11 to 20, and a split at 15 leaves 10 to 14 under the old id.
    if (c.from <= a.firstFrame || c.from > a.lastFrame()) {
      fail("id " + std::to_string(c.id) + " has frames " + std::to_string(a.firstFrame) + " to " +
           std::to_string(a.lastFrame()) + ": a split must leave rows on both sides");
    }
    // Copied out before the old id is stored, which may overwrite the rows `a` refers to.
    TrackRows tail = slice(a, c.from, a.lastFrame());
    store(c.id, slice(a, a.firstFrame, c.from - 1));
    // The counter only grows, so the id of a deleted or merged track is not handed out again. A
    // label stays with the old id.
    ++largest_;
    store(largest_, std::move(tail));
  }

  void erase(const Correction& c) {
    const TrackRows& a = rows(c.id);
    if (c.from == 0) {
      store(c.id, {});
      names_.erase(c.id);
      return;
    }
    checkFrame(c.from);
    checkFrame(c.to);
    if (c.to < a.firstFrame || c.from > a.lastFrame()) {
      fail("id " + std::to_string(c.id) + " has no rows in frames " + std::to_string(c.from) + "-" +
           std::to_string(c.to));
    }
    TrackRows kept;
    // Cutting 15 to 20 from frames 1 to 20 leaves an empty second part and succeeds; cutting 5 to
    // 8 leaves 1 to 4 and 9 to 20, which do not adjoin, so it is refused.
    if (!join(slice(a, a.firstFrame, c.from - 1), slice(a, c.to + 1, a.lastFrame()), kept)) {
      fail(gap(c.id) + " " + std::to_string(c.from) + " to " + std::to_string(c.to) +
           "; split it first");
    }
    // A range that covers the whole track removes the id, and its label goes with it.
    if (kept.rows.empty()) names_.erase(c.id);
    store(c.id, std::move(kept));
  }

  // The ids are contacts.csv's, which may name tracks too short to be in the tables: only the
  // frame is checked.
  void accept(const Correction& c) { checkFrame(c.from); }

  // Not modified here: changed ids live in `changed_` until commitTo, so ids that no correction
  // touches are never copied.
  const RunTracks& base_;
  std::map<int, TrackRows> changed_;
  std::map<int, std::string> names_;
  int largest_;
  int framesInRun_;
  const std::filesystem::path& file_;
  std::string where_;
};

}  // namespace

std::string labelProblem(const std::string& label) {
  if (label.empty()) return "an empty label";
  for (const char ch : label) {
    if (ch == '"') return "a label with a double quote";
    // The cast matters where char is signed: bytes from 0x80 up, as in UTF-8 text, would be
    // negative and be taken for control characters.
    if (static_cast<unsigned char>(ch) < 0x20 || ch == 0x7f) {
      return "a label with a control character";
    }
  }
  return {};
}

// Writes the forms that parseLine reads. A label goes between quotes without escaping, which works
// because labelProblem refuses a quote inside it.
std::string correctionText(const Correction& c) {
  const std::string a = std::to_string(c.id);
  switch (c.kind) {
    case Kind::kSwap:
      return "swap " + a + " " + std::to_string(c.other) + " from " + std::to_string(c.from);
    case Kind::kMerge:
      return "merge " + a + " into " + std::to_string(c.other);
    case Kind::kSplit:
      return "split " + a + " at " + std::to_string(c.from);
    case Kind::kDelete:
      return c.from == 0
                 ? "delete " + a
                 : "delete " + a + " frames " + std::to_string(c.from) + "-" + std::to_string(c.to);
    case Kind::kName:
      return "name " + a + " \"" + c.name + "\"";
    case Kind::kAccept: {
      std::string text = "accept " + std::to_string(c.from);
      for (int id : c.ids) {
        text += ' ';
        text += std::to_string(id);
      }
      return text;
    }
  }
  return {};
}

std::vector<Correction> parseCorrections(const std::string& text,
                                         const std::filesystem::path& file) {
  std::vector<Correction> out;
  forEachLine(text, [&](std::string_view line, int number, bool) {
    const std::string where = file.string() + ":" + std::to_string(number);
    // A '#' inside a label is part of it.
    size_t hash = std::string_view::npos;
    // In name 3 "A#1" # seen, the first '#' falls between quotes and is kept, and the second
    // starts the comment. Without a comment `hash` stays npos and the whole line is used.
    bool quoted = false;
    for (size_t i = 0; i < line.size() && hash == std::string_view::npos; ++i) {
      if (line[i] == '"') quoted = !quoted;
      if (line[i] == '#' && !quoted) hash = i;
    }
    const std::vector<std::string> w = words(line.substr(0, hash), where);
    // Leaves only this call of the lambda, so reading goes on with the next line.
    if (w.empty()) return;
    Correction c = parseLine(w, where);
    c.line = number;
    out.push_back(std::move(c));
  });
  return out;
}

std::vector<Correction> readCorrections(const std::filesystem::path& file) {
  std::error_code ec;
  if (!std::filesystem::exists(file, ec)) return {};
  std::ifstream in(file, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  if (!in || in.bad()) throw Error(file.string() + ": cannot be read");
  return parseCorrections(text.str(), file);
}

void writeCorrections(const std::vector<Correction>& corrections,
                      const std::filesystem::path& file) {
  std::string text;
  for (const Correction& c : corrections) text += correctionText(c) + "\n";
  OutputFile out(file);
  out.write(text);
  out.finish();
  out.commit();
}

CorrectedTracks applyCorrections(const RunTracks& tracks,
                                 const std::vector<Correction>& corrections, int framesInRun,
                                 const std::filesystem::path& file) {
  CorrectedTracks state;
  state.tracks = tracks;
  // Splits number their new ids from this value, so it has to cover the run's ids before the first
  // correction is applied. Later additions take it from the state without another scan.
  for (const auto& [id, rows] : tracks.byId()) state.largestId = std::max(state.largestId, id);
  applyMoreCorrections(state, corrections, framesInRun, file);
  return state;
}

void applyMoreCorrections(CorrectedTracks& state, const std::vector<Correction>& added,
                          int framesInRun, const std::filesystem::path& file) {
  Applier applier(state, framesInRun, file);
  // The order matters: a correction may name an id that an earlier split in the same list created.
  for (const Correction& c : added) applier.apply(c);
  applier.commitTo(state);
}

}  // namespace trailscope
