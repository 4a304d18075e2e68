#pragma once

#include <gst/gst.h>

#include <filesystem>

namespace vyra::testing_support {

// Whether a recording is a complete AVI with a picture stream that a player can open; its
// length goes to duration.
bool IsPlayableAvi(const std::filesystem::path& file, GstClockTime& duration);

}  // namespace vyra::testing_support
