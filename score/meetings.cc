/*
 * Finds when pairs of animals meet, reads the meetings a report lists, and scores the second
 * against the first. findMeetings turns observations into gapless centre series and leaves the
 * decision on each pair to findInteractions. readInteractionReport takes its rows from the
 * report's HTML table. scoreMeetings translates the report's track ids to truth ids and matches
 * rows to true meetings one to one. Meetings run from a start frame up to, but not including, an
 * end frame.
 */
#include "score/meetings.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <fstream>
#include <string>
#include <string_view>
#include <utility>

#include "common/assignment.h"
#include "common/error.h"
#include "common/file_names.h"
#include "common/input_file.h"
#include "reports/interaction_report.h"

namespace trailscope {

namespace {

// An id's centres frame by frame, gaps filled on the straight line between the rows around them.
CentreSeries centresOf(int id, const std::map<int, const Observation*>& rows) {
  // rows must not be empty; findMeetings creates an id's map only together with its first row.
  const int first = rows.begin()->first;
  const int last = rows.rbegin()->first;
  // The subtraction is done in long long because two int frames can lie further apart than int
  // holds. Testing before the reserve keeps a stray frame number from claiming huge memory.
  if (static_cast<long long>(last) - first >= kLongestMeetingSpan) {
    throw Error("id " + std::to_string(id) + ": its rows span frames " + std::to_string(first) +
                " to " + std::to_string(last) + ", more than " +
                std::to_string(kLongestMeetingSpan) + " frames");
  }
  CentreSeries series;
  series.firstFrame = first;
  series.x.reserve(static_cast<size_t>(last - first + 1));
  series.y.reserve(static_cast<size_t>(last - first + 1));
  auto next = rows.begin();
  auto previous = next;
  for (int f = first; f <= last; ++f) {
    if (next->first == f) {
      series.x.push_back(next->second->x);
      series.y.push_back(next->second->y);
      // previous stays on the row just used while next moves on. As first and last both have rows,
      // a gap frame has a row on either side.
      previous = next++;
      continue;
    }
    const Observation& a = *previous->second;
    const Observation& b = *next->second;
    // With rows at frames 10 and 14, frame 11 gets w = 0.25, so x going from 100 to 120 gives 105.
    const double w = static_cast<double>(f - previous->first) / (next->first - previous->first);
    series.x.push_back(a.x + w * (b.x - a.x));
    series.y.push_back(a.y + w * (b.y - a.y));
  }
  return series;
}

// The texts between <td> and </td> on one line.
std::vector<std::string_view> cells(std::string_view line) {
  std::vector<std::string_view> found;
  for (size_t at = line.find("<td>"); at != std::string_view::npos; at = line.find("<td>", at)) {
    at += 4;
    const size_t end = line.find("</td>", at);
    if (end == std::string_view::npos) break;
    found.push_back(line.substr(at, end - at));
    at = end;
  }
  return found;
}

bool wholeNumber(std::string_view text, int& value) {
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return !text.empty() && error == std::errc() && end == text.data() + text.size();
}

// Frames that two meetings share, start included and end excluded.
long long sharedFrames(const Meeting& a, const Meeting& b) {
  // Frames 10 to 20 and 15 to 30 share 5; for meetings apart the difference is negative and
  // becomes 0.
  return std::max(0LL, static_cast<long long>(std::min(a.endFrame, b.endFrame)) -
                           std::max(a.startFrame, b.startFrame));
}

std::pair<int, int> unordered(int a, int b) { return {std::min(a, b), std::max(a, b)}; }

}  // namespace

Meetings findMeetings(const Observations& observations) {
  std::map<int, std::map<int, const Observation*>> rowsOf;  // id -> frame -> its row
  for (const Observation& o : observations) {
    // emplace keeps the first row when an id has several in one frame. A row without a finite
    // position is left out, so centresOf bridges it like any other gap. The pointers refer into
    // observations and are used only during this call.
    if (std::isfinite(o.x) && std::isfinite(o.y)) rowsOf[o.id].emplace(o.frame, &o);
  }
  std::vector<std::pair<int, CentreSeries>> animals;
  for (const auto& [id, rows] : rowsOf) animals.emplace_back(id, centresOf(id, rows));

  Meetings meetings;
  for (size_t i = 0; i < animals.size(); ++i) {
    // Starting at i + 1 takes each pair once, with the smaller id first, since the map hands out
    // ids in ascending order.
    for (size_t j = i + 1; j < animals.size(); ++j) {
      for (const InteractionRun& run : findInteractions(animals[i].second, animals[j].second)) {
        meetings.push_back({animals[i].first, animals[j].first, run.startFrame, run.endFrame});
      }
    }
  }
  return meetings;
}

std::optional<Meetings> readInteractionReport(const std::filesystem::path& folder) {
  const std::filesystem::path file = folder / kInteractionReportFileName;
  std::error_code ec;
  // No report gives nullopt, while a report without rows gives an empty list, so callers can tell
  // the two apart.
  if (!std::filesystem::exists(file, ec)) return std::nullopt;
  checkInputFile(file, "report", true);
  std::ifstream in(file, std::ios::binary);
  if (!in) throw Error(file.string() + ": cannot be opened for reading");

  Meetings rows;
  long long number = 0;
  for (std::string line; std::getline(in, line);) {
    ++number;
    // Works line by line, so a table row is recognised only with its tag and all its cells on one
    // line.
    if (line.find("<tr>") == std::string::npos) continue;
    if (line.find("<b>") != std::string::npos) continue;  // the column names
    const auto fields = cells(line);
    Meeting m;
    if (fields.size() != 4 || !wholeNumber(fields[0], m.firstId) ||
        !wholeNumber(fields[1], m.secondId) || !wholeNumber(fields[2], m.startFrame) ||
        !wholeNumber(fields[3], m.endFrame)) {
      throw Error(file.string() + ": line " + std::to_string(number) +
                  ": a table row that is not four whole numbers");
    }
    rows.push_back(m);
  }
  if (in.bad()) throw Error(file.string() + ": reading failed");
  return rows;
}

MeetingScore scoreMeetings(const Meetings& truth, const Meetings& rows,
                           const std::map<int, int>& truthIdOfTrack) {
  MeetingScore score;
  score.trueMeetings = static_cast<long long>(truth.size());
  score.reportMeetings = static_cast<long long>(rows.size());

  // Only meetings and rows of the same pair of truth ids can match: each pair is solved alone.
  std::map<std::pair<int, int>, std::pair<std::vector<const Meeting*>, std::vector<const Meeting*>>>
      byPair;
  for (const Meeting& m : truth) byPair[unordered(m.firstId, m.secondId)].first.push_back(&m);
  for (const Meeting& r : rows) {
    const auto first = truthIdOfTrack.find(r.firstId);
    const auto second = truthIdOfTrack.find(r.secondId);
    // A row with a track that has no truth id cannot match, but it still counts in reportMeetings.
    if (first == truthIdOfTrack.end() || second == truthIdOfTrack.end()) continue;
    const auto pair = unordered(first->second, second->second);
    // find, not operator[], so that byPair keeps only pairs with a true meeting and the cost
    // matrix below has at least one row.
    const auto found = byPair.find(pair);
    if (found != byPair.end()) found->second.second.push_back(&r);
  }

  for (const auto& [pair, sides] : byPair) {
    const auto& [meetings, pairRows] = sides;
    if (pairRows.empty()) continue;
    CostMatrix cost(static_cast<int>(meetings.size()), static_cast<int>(pairRows.size()));
    for (int i = 0; i < cost.rows; ++i) {
      for (int j = 0; j < cost.cols; ++j) {
        const long long shared = sharedFrames(*meetings[i], *pairRows[j]);
        // Overlap enters as negative cost: 12 shared frames cost -12, so longer overlaps are
        // preferred. Pairs sharing no frame keep the matrix's initial value.
        if (shared > 0) cost.at(i, j) = -static_cast<double>(shared);
      }
    }
    for (int column : solveAssignment(cost)) {
      // One entry per true meeting; a negative column means it got no row.
      if (column >= 0) ++score.matched;
    }
  }
  return score;
}

}  // namespace trailscope
