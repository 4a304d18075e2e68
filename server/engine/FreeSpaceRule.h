#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>

#include "server/engine/VideoArchive.h"

namespace vyra {

// Free bytes on the disk of the video folder; nothing when they cannot be found out.
using FreeSpaceProbe = std::function<std::optional<std::uint64_t>()>;
FreeSpaceProbe DiskFreeSpace(std::filesystem::path folder);

// Below this, old recordings make way for new ones.
inline constexpr std::uint64_t kEnoughFreeSpace = 0x40000000;  // 1 GiB
// Once deleting has started it goes on up to this, so that it does not run for every file.
inline constexpr std::uint64_t kTargetFreeSpace = 0x80000000;  // 2 GiB

// Deletes the oldest recordings while the disk is short of space, passing over the ones being
// written (deleting an open file frees nothing on this system and would lose the newest
// footage). True when there is enough space; false when recording has to stop (the caller stops
// it), as when only open recordings are left. Takes no lock of its own.
bool EnforceFreeSpace(const VideoArchive& archive, const FreeSpaceProbe& probe,
                      const OpenRecordingCheck& isOpen = {});

}  // namespace vyra
