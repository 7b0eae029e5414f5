#pragma once

#include <filesystem>
#include <string>

namespace trailscope {

// Why `path` cannot be read as an input, or "" when it can: "file not found", "file name too
// long", "is a folder, not a <kind>", "is a FIFO, not a regular file" (also a device or a
// socket), "cannot be opened for reading (...)" or "file is empty". Only the file's status is
// asked, never its contents: opening a FIFO would wait for a writer that may never come.
// kind names what was expected: "picture", "video", ...
// An empty file is a problem unless emptyAllowed (an empty table or config may mean "nothing").
std::string inputFileProblem(const std::filesystem::path& path, const char* kind,
                             bool emptyAllowed = false);

// Throws Error "<path>: <problem>" when inputFileProblem finds one.
void checkInputFile(const std::filesystem::path& path, const char* kind, bool emptyAllowed = false);

}  // namespace trailscope
