// make-reference-trees: writes the stored contents of the reference pages' trees as the tree
// view's indented-text files (one node per line, one blank per level, each node before its
// children), made from the program's own lookup tables:
//   tree-TreeGlossary.txt      the glossary terms, one level, in alphabetical order
//   tree-TreeMapsByRegion.txt  the regions, with their islands and places below them
//   tree-TreeMapsByAlpha.txt   every place once, by the name that says where it lies
//
//   make-reference-trees DIR           writes the three files into DIR
//   make-reference-trees --check DIR   exit 1 when the files in DIR differ from what it writes
//
// The place table holds each region and place by its plain name ("Guanaja") and most places a
// second time with where they lie in brackets ("Guanaja (Honduras)").  The bracket names the
// parent in the region tree: another node ("Bequia (Grenadines)" under "The Grenadines"), or a
// country whose places lie in one region ("Honduras": the Bay Islands).  What the table cannot
// say (which names are regions, the few places without a bracket name) is listed below.
// Siblings are in alphabetical order without regard to case, as the trees' text sort shows them.
#include "app/lookup/DivePlaces.h"
#include "app/lookup/GlossaryTerms.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

constexpr std::size_t kRegionCount = 18;
constexpr std::size_t kPlaceNodeCount = 176;

// The top level of the region tree; each is an entry of the place table.
const std::vector<std::string> kRegions = {
    "Bahamas", "Bay Islands (Honduras)", "Belize", "Bermuda", "Cayman Islands", "Central America (South)", "Cuba",
    "Dominican Republic", "Florida", "Gulf of Mexico", "Haiti", "Jamaica", "Lesser Antilles", "Puerto Rico",
    "South America (North Coast)", "Turks and Caicos Islands", "Virgin Islands", "Yucatan Peninsula",
};

// Brackets that name a country rather than a node: the region its places belong to.
const std::map<std::string, std::string> kCountryRegions = {
    {"Honduras", "Bay Islands (Honduras)"},
    {"Columbia", "Central America (South)"},
    {"Venezuela", "South America (North Coast)"},
    {"Mexico", "Yucatan Peninsula"},
};

// Brackets that name a node by a shorter form.
const std::map<std::string, std::string> kBracketAliases = {
    {"Grenadines", "The Grenadines"},
    {"St. Martin", "St. Maarten / St. Martin"},
};

// Places that the table holds without a bracket name.
const std::map<std::string, std::string> kUnqualifiedParents = {
    {"Florida Keys", "Florida"},
    {"Lower Florida Keys", "Florida Keys"},
    {"Aruba", "South America (North Coast)"},
    {"Bonaire", "South America (North Coast)"},
    {"Curacao", "South America (North Coast)"},
    {"Central Virgin Islands", "Virgin Islands"},
};

char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Alphabetical without regard to case; texts that differ only in case by their bytes.
bool Before(const std::string& a, const std::string& b)
{
    const auto lowerLess = [](char x, char y) { return LowerAscii(x) < LowerAscii(y); };
    if (std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), lowerLess))
        return true;
    if (std::lexicographical_compare(b.begin(), b.end(), a.begin(), a.end(), lowerLess))
        return false;
    return a < b;
}

// "Guanaja (Honduras)" -> {"Guanaja", "Honduras"}; false for a name without a final bracket.
bool SplitBracket(const std::string& name, std::string& base, std::string& bracket)
{
    const std::size_t open = name.rfind(" (");
    if (open == std::string::npos || name.back() != ')')
        return false;
    base = name.substr(0, open);
    bracket = name.substr(open + 2, name.size() - open - 3);
    return true;
}

struct Node {
    std::string name;
    std::vector<Node*> children;
};

class PlaceTrees {
public:
    PlaceTrees()
    {
        std::set<std::string> entryNames;
        for (const DivePlaces::PlaceEntry& e : DivePlaces::PlaceEntries())
            entryNames.insert(std::string(e.Name));
        // A name is a node unless it is another entry's name with a bracket after it.
        for (const DivePlaces::PlaceEntry& e : DivePlaces::PlaceEntries()) {
            const std::string name(e.Name);
            std::string base, bracket;
            if (SplitBracket(name, base, bracket) && entryNames.count(base)) {
                qualified_.emplace(base, name);  // the first one wins
                continue;
            }
            if (!nodes_.count(name)) {
                order_.push_back(name);
                nodes_[name] = std::make_unique<Node>(Node{name, {}});
            }
        }
        if (order_.size() != kPlaceNodeCount)
            Fail("the place table gives " + std::to_string(order_.size()) + " tree nodes, not " +
                 std::to_string(kPlaceNodeCount));
        for (const std::string& region : kRegions) {
            if (!nodes_.count(region))
                Fail("the region \"" + region + "\" is not a place of the table");
            roots_.push_back(nodes_[region].get());
        }
        for (const std::string& name : order_)
            if (std::find(kRegions.begin(), kRegions.end(), name) == kRegions.end())
                nodes_[ParentOf(name)]->children.push_back(nodes_[name].get());
    }

    std::string RegionTree() const
    {
        std::string text;
        for (Node* root : Sorted(roots_))
            Write(*root, 0, text);
        return text;
    }

    std::string AlphabeticalList() const
    {
        std::vector<std::string> names;
        for (const std::string& name : order_) {
            const auto q = qualified_.find(name);
            names.push_back(q == qualified_.end() ? name : q->second);
        }
        std::sort(names.begin(), names.end(), Before);
        std::string text;
        for (const std::string& n : names)
            text += n + "\n";
        return text;
    }

private:
    [[noreturn]] static void Fail(const std::string& why) { throw std::runtime_error(why); }

    std::string ParentOf(const std::string& name) const
    {
        std::string base, bracket;
        const auto q = qualified_.find(name);
        if (q != qualified_.end())
            SplitBracket(q->second, base, bracket);
        else if (!SplitBracket(name, base, bracket)) {
            const auto p = kUnqualifiedParents.find(name);
            if (p == kUnqualifiedParents.end())
                Fail("no parent known for the place \"" + name + "\"");
            return p->second;
        }
        if (const auto a = kBracketAliases.find(bracket); a != kBracketAliases.end())
            bracket = a->second;
        if (nodes_.count(bracket))
            return bracket;
        if (const auto c = kCountryRegions.find(bracket); c != kCountryRegions.end())
            return c->second;
        Fail("the bracket of \"" + name + "\" names no place and no country: " + bracket);
    }

    static std::vector<Node*> Sorted(std::vector<Node*> nodes)
    {
        std::sort(nodes.begin(), nodes.end(), [](const Node* a, const Node* b) { return Before(a->name, b->name); });
        return nodes;
    }

    static void Write(const Node& node, int level, std::string& text)
    {
        text += std::string(static_cast<std::size_t>(level), ' ') + node.name + "\n";
        for (const Node* child : Sorted(node.children))
            Write(*child, level + 1, text);
    }

    std::map<std::string, std::string> qualified_;  // plain name -> its first bracket name
    std::map<std::string, std::unique_ptr<Node>> nodes_;
    std::vector<std::string> order_;  // the nodes in table order
    std::vector<Node*> roots_;
};

std::string GlossaryList()
{
    std::vector<std::string> terms;
    for (const GlossaryTerms::GlossaryEntry& e : GlossaryTerms::GlossaryEntries())
        terms.emplace_back(e.Term);
    std::sort(terms.begin(), terms.end(), Before);
    std::string text;
    for (const std::string& t : terms)
        text += t + "\n";
    return text;
}

std::string ReadFile(const std::string& path, bool& found)
{
    std::ifstream in(path, std::ios::binary);
    found = static_cast<bool>(in);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

}  // namespace

int main(int argc, char** argv)
{
    const bool check = argc == 3 && std::string(argv[1]) == "--check";
    if (argc != 2 && !check) {
        std::cerr << "usage: make-reference-trees DIR | make-reference-trees --check DIR\n";
        return 2;
    }
    const std::string dir = argv[argc - 1];
    try {
        const PlaceTrees places;
        const std::vector<std::pair<std::string, std::string>> files = {
            {"tree-TreeGlossary.txt", GlossaryList()},
            {"tree-TreeMapsByRegion.txt", places.RegionTree()},
            {"tree-TreeMapsByAlpha.txt", places.AlphabeticalList()},
        };
        int differing = 0;
        for (const auto& [name, text] : files) {
            const std::string path = dir + "/" + name;
            if (check) {
                bool found = false;
                if (ReadFile(path, found) != text) {
                    std::cerr << path << (found ? " differs from what the lookup tables give\n" : " is missing\n");
                    ++differing;
                }
                continue;
            }
            std::ofstream out(path, std::ios::binary);
            out << text;
            if (!out.flush()) {
                std::cerr << "Cannot write " << path << "\n";
                return 1;
            }
        }
        if (differing)
            std::cerr << "Run make-reference-trees " << dir << " to write them anew.\n";
        return differing ? 1 : 0;
    } catch (const std::exception& e) {
        std::cerr << "make-reference-trees: " << e.what() << "\n";
        return 1;
    }
}
