#pragma once

#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace vyra {

// The page that browsers are redirected to; it embeds the viewer control and tells it where the
// station listens.
inline constexpr std::string_view kViewerPageName = "index.htm";
inline constexpr std::string_view kViewerCabinetName = "VyraClient.cab";
inline constexpr std::string_view kViewerClassId = "DF46477C-1404-11D0-8F00-00AA00BBF119";

// The text with &, <, >, " and ' written as entities, safe inside a quoted attribute.
std::string HtmlAttributeEscape(std::string_view text);

// The page's lines in order, without line ends. The values are escaped, otherwise as stored.
std::vector<std::string> ViewerPageLines(const std::string& host, const std::string& controlPort,
                                         const std::vector<std::string>& videoPorts);

// Replaces a page of the station's folder with the text, whole: a browser never reads half a
// page; on failure the old page stays and the result is false.
bool ReplacePageFile(const std::filesystem::path& page, std::string_view text,
                     std::recursive_mutex& pageLock);

// Writes the page with CR LF line ends under the page lock. The new page replaces the old one
// whole, so a browser never reads half a page; on failure the old page stays and the result is
// false.
bool WriteViewerPage(const std::filesystem::path& page, const std::string& host,
                     const std::string& controlPort, const std::vector<std::string>& videoPorts,
                     std::recursive_mutex& pageLock);

}  // namespace vyra
