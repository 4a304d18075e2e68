#pragma once

#include <filesystem>
#include <string>
#include <vector>

// The layers of the source tree and which folders each may include from, checked over the
// include lines of every source file and over the links of the build (LinkGraph.h). Paths are
// relative to the source root, with "/".
namespace vyra::layering {

// Whether code in `includer` may include `included`; both are files relative to the root.
bool MayInclude(const std::string& includer, const std::string& included);

// Whether code in `file` may depend on Qt Widgets: everything but the logic layers.
bool MayLinkQtWidgets(const std::string& file);

struct IncludeLine {
    std::string file;  // the including file
    int line = 0;
    std::string written;   // as written between the quotes
    std::string resolved;  // the file it names, relative to the root; empty when none exists
};

// Every quoted include of the project's own folders, resolved as the build resolves it: from
// the root when that file exists, else beside the including file, else in tests/support/.
std::vector<IncludeLine> ProjectIncludes(const std::filesystem::path& root);

}  // namespace vyra::layering
