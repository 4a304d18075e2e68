#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "viewer/registry/Guid.h"

// Reading a page the way a browser finds the control it embeds: the object element, its size
// and its parameters. Pure functions over the page's bytes.
namespace vyra::viewer {

// An object element without a usable width or height gets the station page's size.
inline constexpr int kDefaultObjectWidth = 640;
inline constexpr int kDefaultObjectHeight = 480;
inline constexpr int kMaxObjectSide = 4096;

struct ObjectElement {
    com::GUID classId;
    std::string codebase;  // where the page says the control could be had; never fetched
    int width = kDefaultObjectWidth;
    int height = kDefaultObjectHeight;
    // The PARAM elements directly inside the object, in page order.
    std::vector<std::pair<std::string, std::string>> params;
};

// The first object element whose classid is "clsid:" followed by a class identifier (with or
// without braces). Tag and attribute names may be in any case, values quoted with either quote
// or not at all; comments are skipped. Width and height must be 1 to kMaxObjectSide pixels, else
// the defaults hold. A PARAM needs a NAME; a missing VALUE is empty. An object left open runs to
// the end of the page. Nothing when the page holds no such element.
std::optional<ObjectElement> FindObjectElement(std::string_view html);

// &amp; &lt; &gt; &quot; &apos; and numeric references to ASCII characters decoded; any other
// "&" stays as it is.
std::string DecodeHtmlEntities(std::string_view text);

}  // namespace vyra::viewer
