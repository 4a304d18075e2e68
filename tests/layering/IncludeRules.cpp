#include "IncludeRules.h"

#include <algorithm>
#include <array>
#include <fstream>
#include <regex>
#include <string_view>

namespace fs = std::filesystem;

namespace vyra::layering {
namespace {

struct Layer {
    std::string_view folder;
    std::vector<std::string_view> mayInclude;
    // The logic layers stay free of Qt Widgets, so that their tests need no screen.
    bool widgets = true;
};

// The longest matching folder decides. Lower layers never include upper ones; the viewer and
// ui never include the station.
const std::vector<Layer>& Layers() {
    static const std::vector<Layer> layers = {
        {"protocol/", {"protocol/"}, false},
        {"platform/", {"platform/", "protocol/"}, false},
        {"resources/", {"resources/"}},
        {"ui/", {"ui/", "protocol/", "resources/"}},
        // What the menus show and save, and what the station's parts ask of it: no widgets, so
        // the station's logic may implement and call them.
        {"ui/model/", {"ui/model/", "protocol/"}, false},
        {"server/api/", {"server/api/", "server/motion/", "protocol/"}, false},
        // What the station tells its owner about itself: below everything that reports to it.
        {"server/events/", {"server/events/", "platform/", "protocol/"}, false},
        {"server/settings/",
         {"server/settings/", "server/events/", "platform/", "protocol/"},
         false},
        // Motion detection: pictures in, verdicts out; it knows nothing of the station.
        {"server/motion/", {"server/motion/", "platform/", "protocol/"}, false},
        {"server/engine/",
         {"server/engine/", "server/motion/", "server/settings/", "server/events/", "platform/",
          "protocol/"},
         false},
        // The alarm panel and what it drives: below the station and its network, which feed it.
        {"server/alarm/",
         {"server/alarm/", "server/settings/", "server/events/", "platform/", "protocol/"}, false},
        {"server/net/",
         {"server/net/", "server/api/", "server/alarm/", "server/engine/", "server/motion/",
          "server/settings/", "server/events/", "platform/", "protocol/"},
         false},
        {"server/menus/",
         {"server/menus/", "server/api/", "ui/model/", "server/engine/", "server/motion/",
          "server/settings/", "server/events/", "platform/", "protocol/"},
         false},
        {"server/core/", {"server/", "platform/", "protocol/", "ui/", "resources/"}},
        {"server/", {"server/core/"}},
        {"viewer/", {"viewer/", "ui/", "platform/", "protocol/", "resources/"}},
        {"tools/", {"tools/", "server/", "viewer/", "platform/", "protocol/", "ui/", "resources/"}},
        {"bench/", {"bench/", "server/", "viewer/", "platform/", "protocol/", "ui/", "resources/"}},
        // What the viewer will share is tested without the station.
        {"tests/ui/", {"ui/", "protocol/", "resources/", "tests/support/"}},
        {"tests/",
         {"server/", "viewer/", "platform/", "protocol/", "ui/", "resources/", "tests/support/"}},
    };
    return layers;
}

const Layer* LayerOf(const std::string& file) {
    const Layer* layer = nullptr;
    for (const Layer& candidate : Layers()) {
        if (file.starts_with(candidate.folder) &&
            (layer == nullptr || candidate.folder.size() > layer->folder.size())) {
            layer = &candidate;
        }
    }
    return layer;
}

constexpr std::array<std::string_view, 9> kProjectFolders = {
    "protocol", "platform", "resources", "ui", "server", "viewer", "tools", "bench", "tests"};

// Keeps the closing slash: "tests/ui/A.cpp" gives "tests/ui/", and a name without a slash gives an
// empty string.
std::string FolderOf(const std::string& file) {
    const auto slash = file.rfind('/');
    return slash == std::string::npos ? std::string() : file.substr(0, slash + 1);
}

std::string Relative(const fs::path& file, const fs::path& root) {
    // Normalising first folds "server/net/../core/A.h" into "server/core/A.h"; otherwise the
    // prefix test would see the wrong layer.
    return file.lexically_normal().lexically_relative(root).generic_string();
}

}  // namespace

bool MayInclude(const std::string& includer, const std::string& included) {
    const Layer* layer = LayerOf(includer);
    if (layer == nullptr) {
        return false;
    }
    // A test program's own folder is its own.
    if (includer.starts_with("tests/") && FolderOf(included) == FolderOf(includer)) {
        return true;
    }
    return std::any_of(layer->mayInclude.begin(), layer->mayInclude.end(),
                       [&](std::string_view folder) { return included.starts_with(folder); });
}

bool MayLinkQtWidgets(const std::string& file) {
    const Layer* layer = LayerOf(file);
    return layer == nullptr || layer->widgets;
}

std::vector<IncludeLine> ProjectIncludes(const fs::path& root) {
    // Only quoted includes match; spaces may stand around the hash sign. Names in angle brackets
    // are left out.
    static const std::regex kInclude(R"re(^\s*#\s*include\s*"([^"]+)")re");
    std::vector<IncludeLine> includes;
    for (std::string_view top : kProjectFolders) {
        const fs::path folder = root / top;
        // The directory iterator would throw on a missing folder, so an absent one is skipped.
        if (!fs::is_directory(folder)) {
            continue;
        }
        for (const auto& entry : fs::recursive_directory_iterator(folder)) {
            const std::string extension = entry.path().extension().string();
            if (!entry.is_regular_file() || (extension != ".h" && extension != ".cpp")) {
                continue;
            }
            std::ifstream in(entry.path());
            std::string text;
            int number = 0;
            while (std::getline(in, text)) {
                // Counted before the match test, so the number is the line's place in the file,
                // starting at 1.
                ++number;
                std::smatch match;
                if (!std::regex_search(text, match, kInclude)) {
                    continue;
                }
                IncludeLine line{Relative(entry.path(), root), number, match[1], {}};
                // The first candidate that exists wins, so a file under the root hides one of the
                // same name beside the includer. If none exists, resolved stays empty.
                for (const fs::path& candidate :
                     {root / line.written, entry.path().parent_path() / line.written,
                      root / "tests/support" / line.written}) {
                    if (fs::is_regular_file(candidate)) {
                        line.resolved = Relative(candidate, root);
                        break;
                    }
                }
                includes.push_back(std::move(line));
            }
        }
    }
    return includes;
}

}  // namespace vyra::layering
