// What surrounds the main window TFMain (Frm_main.h): what its constructor takes from its
// surroundings, the constants of its frame and resources, the names its units share, and the
// free functions over it.  User-interface thread.
#pragma once

#include <array>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/browser/BrowserPage.h"
#include "app/browser/Hetreeview.h"
#include "app/startup/MainTables.h"
#include "framework/runtime/text/StringLists.h"
#include "framework/visual/controls/ComCtrls.h"
#include "framework/visual/controls/ListControls.h"
#include "framework/visual/controls/StdCtrls.h"
#include "framework/visual/core/Cursors.h"

namespace Frm_main {

class TFMain;

// What the constructor takes from its surroundings; tests replace them before building.
struct TMainWindowSetup {
    // The program file whose folder and INI file give the data paths ("" = the running one).
    std::string ProgramFile;
    // Makes the three tables (the program makes TDbfMainTables; default: TFileCheckTables).
    std::function<std::unique_ptr<MainTables::TMainTables>()> MakeTables;
};
TMainWindowSetup& MainWindowSetup();

constexpr const char* kReadyHint = "Ready (Press F1 for Help)";
constexpr const char* kNoSpecies = "000-00";
using BrowserPage::kThumbSlots;
constexpr int kDataPathCount = 11;

// The program's own cursors, registered by the constructor under these screen numbers.
constexpr Cursors::TCursor crZoomIn = 2, crZoomThumb = 3, crHandOpen = 4, crHandClosed = 5;
constexpr int kOwnCursorCount = 4;

// The rich-text documents loaded at start: resource number and the rich edit's name.
struct TRichTextDocument {
    int Resource;
    const char* RichEdit;
};
constexpr std::array<TRichTextDocument, 6> kRichTextDocuments = {{{990, "RichEditAuthors"},
                                                                  {991, "RichEditBibliography"},
                                                                  {992, "RichEditNomenclature"},
                                                                  {993, "RichEditIDTips"},
                                                                  {994, "RichEditMystery"},
                                                                  {995, "RichEditMaps"}}};
constexpr int kTreeIconCount = 7;

using ComCtrls::TTreeNode;
using ComCtrls::TTreeView;
using Hetreeview::THETreeView;
using ListControls::TComboBox;
using ListControls::TListBox;
using ListControls::TCheckBox;
using StdCtrls::TLabel;
using StdCtrls::TButton;

// The photo contributors named in the guide's credits (the about page's list).
std::vector<std::string> ContributorNames();

// Empties list and fills it with the ASX play list of form's play list and show options;
// returns the number of entries (0: nothing would play).  Moves TableFish when names are shown.
int BuildAsxPlaylist(TFMain* form, StringLists::TStrings* list);

// The path of a species' media file, from the main window's data paths.
std::string ZELPmedia(const TFMain& form, const std::string& code, const std::string& kind, int index);

}  // namespace Frm_main
