// Feeds arbitrary bytes to the tree control as an indented tree text.  A load either builds
// the tree or fails with the tree's own error; whatever was built saves to lines that load
// back to the same tree.
#include <QApplication>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "app/browser/Hetreeview.h"

namespace {

QApplication& App()
{
    static int argc = 1;
    static char name[] = "tree_text";
    static char* argv[] = {name, nullptr};
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static QApplication app(argc, argv);
    return app;
}

std::string Saved(Hetreeview::THETreeView& tree)
{
    StringLists::TStringList lines;
    tree.GetItemList(&lines);
    return lines.Text();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    App();
    static Hetreeview::THETreeView tree(nullptr);
    static Hetreeview::THETreeView copy(nullptr);
    StringLists::TStringList lines;
    lines.SetText(std::string(reinterpret_cast<const char*>(data), size));
    try {
        tree.SetItemList(&lines);
    } catch (const Hetreeview::ETreeViewError&) {
    }
    const std::string saved = Saved(tree);
    StringLists::TStringList again;
    again.SetText(saved);
    copy.SetItemList(&again);  // a saved tree always loads
    if (Saved(copy) != saved || copy.Items()->Count() != tree.Items()->Count())
        std::abort();
    return 0;
}
