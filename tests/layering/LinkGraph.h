#pragma once

#include <istream>
#include <map>
#include <string>
#include <vector>

// The link graph the build writes (cmake/VyraLinkGraph.cmake) and the layer rules of
// IncludeRules.h over it.
namespace vyra::layering {

struct LinkGraph {
    std::map<std::string, std::string> folders;  // our targets -> folder from the root, with "/"
    std::map<std::string, std::vector<std::string>> links;  // every target -> what it links
    std::map<std::string, std::string> aliases;             // alias -> the target it names
    std::vector<std::string> parts;                         // files holding more of the graph
    std::vector<std::string> unseen;  // imported targets whose links no file holds
};

// Adds the facts of `in` to `graph`.
void ParseLinkGraph(std::istream& in, LinkGraph& graph);

// The graph in `file` and the parts it names.
LinkGraph ReadLinkGraph(const std::string& file);

// Every way a logic library reaches Qt Widgets, as "library -> link -> ... -> Qt6::Widgets",
// named by the library's own link that leaves the logic layers: a logic library that reaches it
// through another logic library is that one's to answer for.
std::vector<std::string> WidgetLinks(const LinkGraph& graph);

// Every link between two of our targets that the layer table refuses, as
// "target (folder/) -> target (folder/)".
std::vector<std::string> LinksAcrossLayers(const LinkGraph& graph);

}  // namespace vyra::layering
