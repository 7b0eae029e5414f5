#pragma once

#include <filesystem>

namespace trailscope {

// An output folder checked before any work, so that a program fails before hours of tracking,
// not after: created with its parents when missing; throws Error naming it when it cannot be
// created, is not a folder or cannot be written.
void checkOutputFolder(const std::filesystem::path& folder);

}  // namespace trailscope
