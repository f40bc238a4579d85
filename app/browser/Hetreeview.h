// THETreeView: the program's tree control.  On top of the framework's tree view it shows
// chosen items in bold, sorts every level (the top level ignoring case), loads and saves the
// tree as a text of indented lines, scrolls while an accepted drag nears its top or bottom
// edge, and prints itself as indented text.  The main window's browser, slide-show and map
// trees are instances.  User-interface thread only.
//
// The text format: one line per node in full tree order (each node before its children);
// the node's depth as leading indentation, then its text.  Saving indents one blank per
// level; loading counts each leading tab or blank as one level; a line holding only the
// character 26 (Ctrl-Z) ends the list.
//
// Decisions: docs/application.md, section "The field guide's start-up and windows".
#pragma once

#include <functional>
#include <string>

#include "framework/runtime/text/StringLists.h"
#include "framework/visual/controls/ComCtrls.h"

namespace Hetreeview {

using ComCtrls::TSortType;
using ComCtrls::TTreeNode;

// The icon a node loaded from indented lines is given as it goes in, from its text and level
// (0 at the top); -1 for none.
using TNodeIcon = std::function<int(const std::string& text, int level)>;

constexpr char kEndOfList = 26;          // a line of only this character ends a loaded list
constexpr int kAutoScrollBand = 20;      // pixels at the top and bottom edge that scroll a drag
constexpr const char* kInvalidLevelMessage = "Invalid TreeNode Level";
constexpr const char* kNoPrinterMessage = "No default printer selected";
constexpr const char* kNothingToPrintMessage = "Nothing to print";

// The tree's text is more than one level deeper than the line before it.
class ETreeViewError : public Exceptions::Exception {
public:
    using Exception::Exception;
};

class THETreeView : public ComCtrls::TTreeView {
    FG_CLASS(THETreeView, TTreeView)
public:
    explicit THETreeView(Classes::TComponent* owner);

    // Shows node in bold or normal type; nothing for a null node.
    void SetItemBold(TTreeNode* Node, bool Value);
    // False for a null node.
    bool IsItemBold(TTreeNode* Node) const;

    // Replaces the framework's sort type: setting stText or stBoth (or stData with an
    // OnCompare handler) sorts the whole tree once, when its window exists.
    TSortType SortType() const { return sortType_; }
    void SetSortType(TSortType Value);
    // The title line Print puts above the tree (none when blank).
    std::string PrintOutTitle;

    // CustomSort with the default comparison; false before the window exists.
    bool AlphaSort() { return CustomSort(nullptr, 0); }
    // Sorts the top level by SortProc (DefaultSortProc when empty), then the children of
    // every node by SortProc (the framework's default comparison when empty).  False, and
    // nothing sorted, before the window exists.
    bool CustomSort(const ComCtrls::TTVCompare& SortProc, int Data) override;
    // Locale-aware comparison of the two texts, ignoring case.
    static int DefaultSortProc(TTreeNode* Node1, TTreeNode* Node2, int Data);

    // Rebuilds the tree from the indented file (repainting held back meanwhile).  Throws
    // the string list's file error or ETreeViewError (the nodes read so far stay).
    void LoadFromFile(const std::string& FileName);
    // Writes the tree as indented lines.  Throws the string list's file error, or
    // ETreeViewError (nothing written) for a text the format cannot hold.
    void SaveToFile(const std::string& FileName);
    // Rebuilds the tree from indented lines, each line's object becoming its node's Data.
    // Throws ETreeViewError at a line too deep (the nodes built so far stay); SortType is
    // restored (and may sort) either way.
    void SetItemList(const StringLists::TStrings* Lines);
    // The same, each node given its icon by iconOf as it goes in (cheaper than setting each
    // one after: the view hears of no change).
    void SetItemList(const StringLists::TStrings* Lines, const TNodeIcon& iconOf);
    // Clears Lines and adds one indented line per node in full tree order.  Throws
    // ETreeViewError, with Lines untouched, when a node's text would not load back as the same
    // node (see UnstorableText).
    void GetItemList(StringLists::TStrings* Lines);
    // One blank per level, then the node's text.
    std::string GetItemText(TTreeNode* Node) const;

    // Prints the title (when not blank) and the tree, two blanks per level, on the printer.
    // Throws ETreeViewError without starting a job when there is no printer or no node;
    // the printer's input/output errors as EInOutError.
    void Print();

    // Asks OnDragOver; an accepted drag within kAutoScrollBand of the top or bottom edge
    // scrolls one line, after this notification returns.
    void DragOver(Classes::TObject* Source, int X, int Y, ComCtrls::TDragState State, bool& Accept) override;

private:
    TSortType sortType_ = TSortType::stNone;
};

// Why a node's text at this level cannot be stored as an indented line (a lone Ctrl-Z at the
// top level reads as the end of the list, a line break splits the node, leading blanks or tabs
// change its level); empty when it can.
std::string UnstorableText(const std::string& text, int level);

// Adds the nodes of indented lines (the format above) to tree after its present ones, each
// line's object becoming its node's Data and iconOf (when given) giving its icon.  Throws
// ETreeViewError at a line too deep (the nodes built so far stay).
void AddIndentedLines(ComCtrls::TTreeView& tree, const StringLists::TStrings& Lines, const TNodeIcon& iconOf = {});

// The program resource that stores the nodes of the tree named treeName.
inline std::string StoredTreeResource(const std::string& treeName) { return ":/resources/tree-" + treeName + ".txt"; }
// Replaces tree's nodes by its stored ones (StoredTreeResource of its Name), read as indented
// lines; a THETreeView through SetItemList; iconOf (when given) gives each node its icon.
// Throws Exceptions::EFOpenError when the program stores no tree of that name, ETreeViewError
// for a line too deep.
void LoadStoredTree(ComCtrls::TTreeView& tree, const TNodeIcon& iconOf = {});

// Registers the class by name (program start).
void InitializeUnit();

}  // namespace Hetreeview
