#include "app/browser/Hetreeview.h"

#include <QFile>
#include <QMetaObject>
#include <QTreeWidgetItem>

#include <vector>

#include "framework/runtime/text/Strings.h"
#include "framework/runtime/files/TextFiles.h"
#include "framework/visual/graphics/Printers.h"

namespace Hetreeview {

namespace {

constexpr int kTitleFontSize = 14;
constexpr int kBodyFontSize = 10;
constexpr const char* kTitleFontName = "Arial";
constexpr const char* kBodyFontName = "Courier New";
constexpr int kPrintIndentPerLevel = 2;  // blanks per level on paper (one in the saved file)

bool IsIndent(char c) { return c == '\t' || c == ' '; }

}  // namespace

THETreeView::THETreeView(Classes::TComponent* owner) : TTreeView(owner) {}

void THETreeView::SetItemBold(TTreeNode* Node, bool Value)
{
    if (!Node)
        return;
    QTreeWidgetItem* item = Node->QtItem();
    if (Value) {
        QFont bold = TreeWidget()->font();
        bold.setBold(true);
        item->setFont(0, bold);
    } else {
        item->setData(0, Qt::FontRole, QVariant());  // back to the tree's own font
    }
}

bool THETreeView::IsItemBold(TTreeNode* Node) const
{
    if (!Node)
        return false;
    const QVariant font = Node->QtItem()->data(0, Qt::FontRole);
    return font.isValid() && font.value<QFont>().bold();
}

void THETreeView::SetSortType(TSortType Value)
{
    if (Value == sortType_)
        return;
    sortType_ = Value;
    if (Value == TSortType::stText || Value == TSortType::stBoth ||
        ((Value == TSortType::stData || Value == TSortType::stBoth) && OnCompare))
        AlphaSort();
}

int THETreeView::DefaultSortProc(TTreeNode* Node1, TTreeNode* Node2, int /*Data*/)
{
    return ComCtrls::AnsiCompareText(Node1->Text(), Node2->Text());
}

bool THETreeView::CustomSort(const ComCtrls::TTVCompare& SortProc, int Data)
{
    if (!HandleAllocated())
        return false;
    const bool sorted = TTreeView::CustomSort(SortProc ? SortProc : ComCtrls::TTVCompare(DefaultSortProc), Data);
    // Sorting children does not move any node out of its level, so the walk sees every node once.
    for (TTreeNode* node = Items()->GetFirstNode(); node; node = node->GetNext())
        if (node->HasChildren())
            node->CustomSort(SortProc, Data);
    return sorted;
}

void THETreeView::LoadFromFile(const std::string& FileName)
{
    StringLists::TStringList lines;
    lines.LoadFromFile(FileName);
    ComCtrls::TUpdateHold hold(Items());
    SetItemList(&lines);
}

void THETreeView::SaveToFile(const std::string& FileName)
{
    StringLists::TStringList lines;
    GetItemList(&lines);
    lines.SaveToFile(FileName);
}

void THETreeView::SetItemList(const StringLists::TStrings* Lines) { SetItemList(Lines, {}); }

void THETreeView::SetItemList(const StringLists::TStrings* Lines, const TNodeIcon& iconOf)
{
    Items()->Clear();
    const TSortType saved = SortType();
    SetSortType(TSortType::stNone);  // nothing re-sorts while the nodes go in
    try {
        AddIndentedLines(*this, *Lines, iconOf);
    } catch (...) {
        SetSortType(saved);
        throw;
    }
    SetSortType(saved);
}

void THETreeView::GetItemList(StringLists::TStrings* Lines)
{
    // Checked before anything is written, so a refused tree leaves Lines (and a file) alone.
    for (TTreeNode* node = Items()->GetFirstNode(); node; node = node->GetNext()) {
        const std::string fault = UnstorableText(node->Text(), node->Level());
        if (!fault.empty())
            throw ETreeViewError("The tree cannot be saved as text: the item \"" + node->Text() + "\" " + fault + ".");
    }
    Lines->Clear();
    for (TTreeNode* node = Items()->GetFirstNode(); node; node = node->GetNext())
        Lines->Add(GetItemText(node));
}

std::string THETreeView::GetItemText(TTreeNode* Node) const
{
    return std::string(static_cast<std::size_t>(Node->Level()), ' ') + Node->Text();
}

void THETreeView::Print()
{
    Printers::TPrinter& printer = Printers::Printer();
    if (printer.Printers().Count() == 0)
        throw ETreeViewError(kNoPrinterMessage);
    if (!Items()->GetFirstNode())
        throw ETreeViewError(kNothingToPrintMessage);
    TextFiles::TTextFile prn;
    prn.SetErrorMode(FileModel::TErrorMode::RaiseException);
    Printers::AssignPrn(prn);
    (void)prn.Rewrite();
    try {
        Graphics::TCanvas& canvas = printer.Canvas();
        if (!Strings::Trim(PrintOutTitle).empty()) {
            Graphics::TFont title;
            title.Name = kTitleFontName;
            title.Style = Graphics::fsBold;
            title.SetSize(kTitleFontSize);
            canvas.Font = title;
            (void)prn.WriteLn(PrintOutTitle);
            (void)prn.WriteLn();
        }
        Graphics::TFont body;
        body.Name = kBodyFontName;
        body.SetSize(kBodyFontSize);
        canvas.Font = body;
        for (TTreeNode* node = Items()->GetFirstNode(); node; node = node->GetNext())
            (void)prn.WriteLn(std::string(static_cast<std::size_t>(node->Level() * kPrintIndentPerLevel), ' ') +
                              node->Text());
    } catch (...) {
        (void)prn.Close();
        throw;
    }
    (void)prn.Close();
}

void THETreeView::DragOver(Classes::TObject* Source, int X, int Y, ComCtrls::TDragState State, bool& Accept)
{
    TTreeView::DragOver(Source, X, Y, State, Accept);
    if (!Accept)
        return;
    int lines = 0;
    if (Y > Height() - kAutoScrollBand && Y < Height())
        lines = 1;
    else if (Y < kAutoScrollBand)
        lines = -1;
    if (lines != 0)
        QMetaObject::invokeMethod(this, [this, lines] { ScrollLines(lines); }, Qt::QueuedConnection);
}

void InitializeUnit() { Classes::RegisterClass<THETreeView>(); }

std::string UnstorableText(const std::string& text, int level)
{
    if (level == 0 && text.size() == 1 && text[0] == kEndOfList)
        return "is the end-of-list mark (Ctrl-Z) on a line of its own";
    if (text.find_first_of("\r\n") != std::string::npos)
        return "holds a line break";
    if (!text.empty() && IsIndent(text[0]))
        return "begins with a blank or a tab, which would move it to another level";
    return {};
}

void AddIndentedLines(ComCtrls::TTreeView& tree, const StringLists::TStrings& Lines, const TNodeIcon& iconOf)
{
    // The nodes are listed first and go into the tree in one insertion: a stored species tree
    // has thousands, and the view laid out its rows again for each one added alone.
    using ComCtrls::TTreeNodes;
    std::vector<TTreeNodes::TNewNode> nodes;
    std::vector<int> levels;  // of the listed nodes, 0 at the top
    nodes.reserve(static_cast<std::size_t>(Lines.Count()));
    levels.reserve(static_cast<std::size_t>(Lines.Count()));
    const auto parentOf = [&](int node) { return node < 0 ? -1 : nodes[static_cast<std::size_t>(node)].Parent; };
    const auto levelOf = [&](int node) { return levels[static_cast<std::size_t>(node)]; };
    int previousLevel = 0;
    int current = -1;  // the last node listed, -1 before the first
    // The nodes read before a fault stay in the tree.
    const auto fail = [&](const std::string& message) {
        tree.Items()->AddNodes(nullptr, nodes);
        throw ETreeViewError(message);
    };
    for (int i = 0; i < Lines.Count(); ++i) {
        const std::string line = Lines.Get(i);
        if (line.size() == 1 && line[0] == kEndOfList)
            break;
        std::size_t indent = 0;
        while (indent < line.size() && IsIndent(line[indent]))
            ++indent;
        const int level = static_cast<int>(indent);
        if (level > previousLevel || current < 0) {
            if (level > previousLevel + 1)
                fail(kInvalidLevelMessage);
        } else {
            // Walk up to the parent of the new node: (previous - level + 1) steps, each one
            // level up.  Losing the parent above the line's own level means the lines before
            // claimed a depth the tree does not have (an indented first line).
            for (int step = 1; step <= previousLevel - level + 1; ++step) {
                current = parentOf(current);
                if (current < 0 && previousLevel - step >= level)
                    fail(kInvalidLevelMessage);
            }
        }
        // An indented first line puts its level at the top of the tree, where a line of only
        // the end mark would not load back once saved: refuse it as saving would.
        const std::string text = line.substr(indent);
        const int nodeLevel = current < 0 ? 0 : levelOf(current) + 1;
        if (const std::string fault = UnstorableText(text, nodeLevel); !fault.empty())
            fail("The tree text cannot be loaded: the item on line " + std::to_string(i + 1) + " " + fault +
                 " at the top of the tree.");
        nodes.push_back({current < 0 ? TTreeNodes::kUnderTarget : current, text, Lines.GetObject(i),
                         iconOf ? iconOf(text, nodeLevel) : -1});
        levels.push_back(nodeLevel);
        current = static_cast<int>(nodes.size()) - 1;
        previousLevel = level;
    }
    tree.Items()->AddNodes(nullptr, nodes);
}

void LoadStoredTree(ComCtrls::TTreeView& tree, const TNodeIcon& iconOf)
{
    const std::string resource = StoredTreeResource(tree.Name());
    QFile file(QString::fromStdString(resource));
    constexpr int kFileNotFound = 2;
    if (!file.open(QIODevice::ReadOnly))
        throw Exceptions::EFOpenError("The program has no stored tree " + resource, kFileNotFound);
    const QByteArray bytes = file.readAll();
    StringLists::TStringList lines;
    lines.SetText(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
    if (auto* he = dynamic_cast<THETreeView*>(&tree)) {
        ComCtrls::TUpdateHold hold(he->Items());
        he->SetItemList(&lines, iconOf);
        return;
    }
    ComCtrls::TUpdateHold hold(tree.Items());
    tree.Items()->Clear();
    AddIndentedLines(tree, lines, iconOf);
}

}  // namespace Hetreeview
