// The render method registry: the start-up entries and their flags, resolution by class name
// and ancestry, re-registration, and the automatic choice of methods.
#include <gtest/gtest.h>

#include "effects/teRender.h"
#include "framework/visual/controls/ExtCtrls.h"
#include "framework/visual/forms/Forms.h"

// The file's own namespace: compiled in one batch with other test files, its helpers keep
// their names.
namespace RegistryTestSource {

using namespace teRender;

namespace {

class RenderRegistry : public ::testing::Test {
protected:
    void TearDown() override { FinalizeUnit(); }
};

class TCustomListBox : public Controls::TWinControl {
    FG_CLASS(TCustomListBox, TWinControl)
public:
    using TWinControl::TWinControl;
};
class TListBox : public TCustomListBox {
    FG_CLASS(TListBox, TCustomListBox)
public:
    using TCustomListBox::TCustomListBox;
};

// Classes of other libraries, known to the registry only by name.
Classes::TClassInfo NamedClass(const char* name) { return {name, &Classes::TObject::StaticClass(), nullptr}; }

}  // namespace

TEST_F(RenderRegistry, ThirteenStartUpEntriesGiveTheirFlags)
{
    const struct {
        const char* name;
        uint32_t flags;
        bool nonClientProc, clientProc;
    } expected[] = {
        {"TWPRichText", 0x0E000001, false, false},     {"TwwCustomRichEdit", 0x0C000108, true, true},
        {"TwwCustomMaskEdit", 0x2C000041, false, false}, {"TwwDBGrid", 0x0C000041, false, false},
        {"TCustomdxTreeList", 0x4E000050, false, false}, {"TCustomdxBarControl", 0x4E000050, false, false},
        {"TdxInplaceEdit", 0x3CC00000, false, false},  {"TCustomRichEdit", 0x0C000101, false, true},
        {"TOleControl", 0xC8000080, false, false},     {"TAnimate", 0x0C000021, false, false},
        {"TCustomListBox", 0x0C000021, false, false},  {"TWinControl", 0x0C000041, false, false},
        {"TControl", 0x0C000041, false, false},
    };
    const std::vector<std::string> names = RegisteredClassNames();
    ASSERT_EQ(names.size(), std::size(expected));
    for (size_t i = 0; i < names.size(); ++i) {
        EXPECT_EQ(names[i], expected[i].name);
        const Classes::TClassInfo cls = NamedClass(expected[i].name);
        TTERegControl e;
        FindRenderEntry(cls, e);
        EXPECT_EQ(e.Flags, expected[i].flags) << expected[i].name;
        EXPECT_EQ(e.NonClientProc != nullptr, expected[i].nonClientProc) << expected[i].name;
        EXPECT_EQ(e.ClientProc != nullptr, expected[i].clientProc) << expected[i].name;
    }
    TTERegControl framed;
    FindRenderEntry(NamedClass("TwwCustomRichEdit"), framed);
    EXPECT_EQ(framed.NonClientProc, framed.ClientProc);
    EXPECT_EQ(framed.ClientProc, &PaintFramedRichEdit);
}

TEST_F(RenderRegistry, ClassesResolveThroughTheNearestRegisteredAncestor)
{
    TTERegControl e;
    FindRenderEntry(TListBox::StaticClass(), e);
    EXPECT_EQ(e.Flags, 0x0C000021u);  // the custom list box's, registered after TWinControl's
    e = {};
    FindRenderEntry(ExtCtrls::TPanel::StaticClass(), e);
    EXPECT_EQ(e.Flags, 0x0C000041u);
    // Unknown classes and plain objects leave the entry alone.
    e = {0x123, nullptr, nullptr};
    FindRenderEntry(Classes::TComponent::StaticClass(), e);
    EXPECT_EQ(e.Flags, 0x123u);
    // A window of no framework control.
    EXPECT_EQ(ResolveRenderEntry(nullptr).Flags, kForeignWindowFlags);
    EXPECT_EQ(RefreshMarkerCount(), 0);
}

TEST_F(RenderRegistry, RegisteringAgainTakesEffectForDescendantsAtOnce)
{
    RegisterControlClass("tcustomlistbox", 5, 4, true, true);
    TTERegControl e;
    FindRenderEntry(TListBox::StaticClass(), e);
    EXPECT_EQ(e.Flags, FlagsOfCodes(5, 4, true, true));
    EXPECT_EQ(e.Flags, 0xCC000110u);
    // Replaced in place: still thirteen names, the first spelling kept.
    EXPECT_EQ(RegisteredClassNames().size(), 13u);
    RegisterControlClass("TListBox", 2, 2, false, false);
    FindRenderEntry(TListBox::StaticClass(), e);
    EXPECT_EQ(e.Flags, 0x0C000021u);
    EXPECT_EQ(RegisteredClassNames().front(), "TListBox");
}

TEST_F(RenderRegistry, CodesToFlags)
{
    const struct {
        uint32_t nc, cl;
        bool rn, rc;
        uint32_t flags;
    } cases[] = {
        {0, 0, false, false, 0x0C000000},
        {rcNotHandled, rcNotHandled, false, false, 0},
        {7, 9, false, false, 0x0C000000},
        {3, 3, false, false, 0x0C000084},
        {rcThroughBitmap | 2, rcThroughBitmap | 2, false, false, 0x0F000021},
        {rcRefreshFocused | rcNotHandled, rcRefreshFocused | rcNotHandled, false, false, 0x30000000},
        {rcNotHandled, rcNotHandled, true, true, 0xC0000000},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FlagsOfCodes(c.nc, c.cl, c.rn, c.rc), c.flags) << std::hex << c.nc << " " << c.cl;
}

namespace {

class TPrintingControl : public Controls::TCustomControl {
    FG_CLASS(TPrintingControl, TCustomControl)
public:
    using TCustomControl::TCustomControl;
};
class TOwnFrameControl : public Controls::TCustomControl {
    FG_CLASS(TOwnFrameControl, TCustomControl)
public:
    using TCustomControl::TCustomControl;
};
class TPrintingOwnFrame : public TOwnFrameControl {
    FG_CLASS(TPrintingOwnFrame, TOwnFrameControl)
public:
    using TOwnFrameControl::TOwnFrameControl;
};

}  // namespace

TEST_F(RenderRegistry, AutomaticChoiceFollowsTheDeclaredMessageHandlers)
{
    InitializeUnit();
    DeclareMessageHandler(TPrintingControl::StaticClass(), WM_PRINT);
    DeclareMessageHandler(TOwnFrameControl::StaticClass(), WM_NCPAINT);
    DeclareMessageHandler(TPrintingOwnFrame::StaticClass(), WM_PRINT);
    for (const char* name : {"TCustomControl", "TPrintingControl", "TOwnFrameControl"})
        RegisterControlClass(name, 0, 0, false, false);
    TPrintingControl printing(nullptr);
    Controls::TCustomControl plain(nullptr);
    TOwnFrameControl ownFrame(nullptr);
    TPrintingOwnFrame printingOwnFrame(nullptr);
    // Client: WM_PRINT when the class handles it, else erase and paint.  Non-client: the
    // framework's own frame painting gives the library frame; an own frame painter without a
    // printing class gets printed and repainted afterwards.
    EXPECT_EQ(ResolveRenderEntry(&printing).Flags, 0x0C000000u | rfClPrint | rfNcLibraryFrame);
    EXPECT_EQ(ResolveRenderEntry(&plain).Flags, 0x0C000000u | rfClEraseAndPaint | rfNcLibraryFrame);
    EXPECT_EQ(ResolveRenderEntry(&ownFrame).Flags, 0x0C000000u | rfClEraseAndPaint | rfNcPrint | rfNcRefresh);
    EXPECT_EQ(ResolveRenderEntry(&printingOwnFrame).Flags, 0x0C000000u | rfClPrint | rfNcPrint);
    EXPECT_EQ(MessageHandlerClass(&printingOwnFrame, WM_NCPAINT), &TOwnFrameControl::StaticClass());
    EXPECT_EQ(MessageHandlerClass(&plain, WM_NCPAINT), &Controls::TWinControl::StaticClass());
    EXPECT_EQ(MessageHandlerClass(&plain, 0), nullptr);
    EXPECT_EQ(MessageHandlerClass(&plain, 0xC123), nullptr);
    // Entries that name their methods are left as they are.
    EXPECT_EQ(DetectRenderMethods(&plain, 0x0C000041), 0x0C000041u);
    // The marker of the auto-chosen repaint is kept for the repaint pass.
    TRefreshMarker m;
    ASSERT_TRUE(FindRefreshMarker(&ownFrame, m));
    EXPECT_TRUE(m.NonClient);
    EXPECT_FALSE(m.Client);
}

}  // namespace RegistryTestSource
