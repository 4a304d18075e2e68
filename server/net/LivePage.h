#pragma once

#include <filesystem>
#include <mutex>
#include <string_view>

namespace vyra {

// The page a plain browser watches the cameras with: everything it needs is inside it, and it
// talks to the station only through the HTTP port's own requests.
std::string_view LivePageText();

// Writes the page beside the viewer page, the same way.
bool WriteLivePage(const std::filesystem::path& page, std::recursive_mutex& pageLock);

}  // namespace vyra
