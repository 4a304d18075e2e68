/*
 * Reads a build's link graph from tab-separated lines and finds the links that break the layer
 * rules. ReadLinkGraph fills one LinkGraph through ParseLinkGraph, first from the main file and
 * then from each part that file names. WidgetLinks and LinksAcrossLayers only read the finished
 * graph. Link names are stored as written, possibly as aliases, so both checks pass them through
 * Resolved before looking up a folder or further links.
 */
#include "LinkGraph.h"

#include <algorithm>
#include <deque>
#include <fstream>
#include <sstream>

#include "IncludeRules.h"

namespace vyra::layering {
namespace {

// Empty fields in the middle are kept, but getline yields nothing after a final separator:
// "a\t\tb" gives three parts, "a\t" only one, and an empty text none.
std::vector<std::string> Split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    std::istringstream in(text);
    std::string part;
    while (std::getline(in, part, separator)) {
        parts.push_back(part);
    }
    return parts;
}

// Follows a single step: an alias that names another alias comes back as that second alias.
std::string Resolved(const LinkGraph& graph, const std::string& name) {
    const auto alias = graph.aliases.find(name);
    return alias == graph.aliases.end() ? name : alias->second;
}

// The folder's rules are asked through a file in it.
std::string FileIn(const std::string& folder) {
    return folder + "CMakeLists.txt";
}

// A target without a folder entry is not ours and so never counts as logic, whatever it links.
bool IsLogic(const LinkGraph& graph, const std::string& target) {
    const auto folder = graph.folders.find(target);
    return folder != graph.folders.end() && !MayLinkQtWidgets(FileIn(folder->second));
}

// The Qt Widgets target, or its library named by path or flag.
bool IsQtWidgets(const LinkGraph& graph, const std::string& item) {
    if (item == "Qt6::Widgets" || item == "Qt::Widgets") {
        return true;
    }
    // A name with its own links entry is a target to be walked, not a library file, so the
    // substring test is left to names such as "-lQt6Widgets".
    return !graph.links.contains(item) && item.find("Qt6Widgets") != std::string::npos;
}

// The shortest way from `start` to Qt Widgets, or nothing.
std::vector<std::string> PathToQtWidgets(const LinkGraph& graph, const std::string& start) {
    // Serves both as the set of names already seen and as the way back; the empty predecessor of
    // the start ends the walk back.
    std::map<std::string, std::string> cameFrom{{start, ""}};
    std::deque<std::string> queue{start};
    while (!queue.empty()) {
        const std::string item = queue.front();
        queue.pop_front();
        if (IsQtWidgets(graph, item)) {
            std::vector<std::string> path;
            // Walks from the hit back to the start, inserting at the front so that the path reads
            // forwards.
            for (std::string step = item; !step.empty(); step = cameFrom[step]) {
                path.insert(path.begin(), step);
            }
            return path;
        }
        const auto links = graph.links.find(item);
        if (links == graph.links.end()) {
            continue;
        }
        for (const std::string& link : links->second) {
            const std::string next = Resolved(graph, link);
            // The emplace fails for a name already seen, which ends cycles and keeps the first
            // predecessor; in a breadth-first search that one lies on a shortest path.
            if (cameFrom.emplace(next, item).second) {
                queue.push_back(next);
            }
        }
    }
    return {};
}

}  // namespace

void ParseLinkGraph(std::istream& in, LinkGraph& graph) {
    std::string line;
    while (std::getline(in, line)) {
        const std::vector<std::string> fields = Split(line, '\t');
        if (fields.size() < 2) {
            continue;
        }
        // Split drops an empty last field, so a target that links nothing may arrive with two
        // fields only.
        const std::string value = fields.size() > 2 ? fields[2] : "";
        if (fields[0] == "ours") {
            graph.folders[fields[1]] = value;
        } else if (fields[0] == "alias") {
            graph.aliases[fields[1]] = value;
        } else if (fields[0] == "part") {
            graph.parts.push_back(fields[1]);
        } else if (fields[0] == "unseen") {
            graph.unseen.push_back(fields[1] + " (imported in " + value + ")");
        } else if (fields[0] == "links") {
            // The entry is made even when the value is empty, so a target without links is still
            // known as a target to IsQtWidgets. Repeated lines for one target add to its list,
            // while a repeated "ours" or "alias" line replaces the earlier value.
            std::vector<std::string>& links = graph.links[fields[1]];
            for (const std::string& item : Split(value, ';')) {
                if (!item.empty() && std::find(links.begin(), links.end(), item) == links.end()) {
                    links.push_back(item);
                }
            }
        }
    }
}

LinkGraph ReadLinkGraph(const std::string& file) {
    LinkGraph graph;
    std::ifstream in(file);
    ParseLinkGraph(in, graph);
    // Loops over a copy because ParseLinkGraph may append to graph.parts, which could invalidate
    // the iterators. Parts named inside a part are recorded but not read.
    for (const std::string& part : std::vector<std::string>(graph.parts)) {
        std::ifstream partIn(part);
        ParseLinkGraph(partIn, graph);
    }
    return graph;
}

std::vector<std::string> WidgetLinks(const LinkGraph& graph) {
    std::vector<std::string> found;
    for (const auto& [target, folder] : graph.folders) {
        if (!IsLogic(graph, target) || !graph.links.contains(target)) {
            continue;
        }
        for (const std::string& link : graph.links.at(target)) {
            const std::string next = Resolved(graph, link);
            if (IsLogic(graph, next)) {
                continue;
            }
            // The path begins with the link itself, so a direct link to the widgets reads "target
            // -> Qt6::Widgets". Each offending link yields one line, with one shortest path.
            const std::vector<std::string> path = PathToQtWidgets(graph, next);
            if (path.empty()) {
                continue;
            }
            std::string text = target;
            for (const std::string& step : path) {
                text += " -> " + step;
            }
            found.push_back(text);
        }
    }
    return found;
}

std::vector<std::string> LinksAcrossLayers(const LinkGraph& graph) {
    std::vector<std::string> found;
    for (const auto& [target, folder] : graph.folders) {
        if (!graph.links.contains(target)) {
            continue;
        }
        for (const std::string& link : graph.links.at(target)) {
            const auto used = graph.folders.find(Resolved(graph, link));
            // Links to targets without a folder are passed over, since the layer table is asked
            // about pairs of folders. The text shows the resolved name, not the alias.
            if (used != graph.folders.end() && !MayInclude(FileIn(folder), FileIn(used->second))) {
                found.push_back(target + " (" + folder + ") -> " + used->first + " (" +
                                used->second + ")");
            }
        }
    }
    return found;
}

}  // namespace vyra::layering
