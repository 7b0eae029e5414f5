#pragma once

#include <array>

namespace trailscope {

// The fixed names of a recording's folder: what the programs read and write there by default.

inline constexpr char kVideoFileName[] = "ants-colony2.avi";
inline constexpr char kBackgroundFileName[] = "bg.png";
inline constexpr char kMaskFileName[] = "mask.png";
inline constexpr char kTemplateFileName[] = "modelsmall.png";
// The true positions of a generated scene, beside its video.
inline constexpr char kTruthFileName[] = "truth.csv";

// The BTF column files, in the order of their columns: time, x, y, heading, id.
inline constexpr std::array<const char*, 5> kBtfFileNames = {"timestamp.btf", "ximage.btf",
                                                             "yimage.btf", "angle.btf", "id.btf"};
inline constexpr char kInteractionReportFileName[] = "interaction_report.html";

// The tables, the track map and the run record that the batch command writes beside them.
inline constexpr char kTrajectoriesFileName[] = "trajectories.csv";
inline constexpr char kTracksFileName[] = "tracks.csv";
inline constexpr char kTrackMapFileName[] = "tracks.png";
inline constexpr char kRunRecordFileName[] = "run.json";
// The contacts the identity pass decided, with their margins (robust method).
inline constexpr char kContactsFileName[] = "contacts.csv";

}  // namespace trailscope
