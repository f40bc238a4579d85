// Ownership, names, notifications and the class registry of the component model.
#include <gtest/gtest.h>

#include "framework/visual/core/Classes.h"
#include "framework/visual/controls/ExtCtrls.h"
#include "framework/visual/forms/Forms.h"
#include "framework/visual/controls/ImgList.h"
#include "framework/visual/text/QtText.h"
#include "framework/visual/controls/StdCtrls.h"

// The file's own namespace: compiled in one batch with other test files, its helpers keep
// their names.
namespace ComponentModelTestSource {

using namespace Classes;

namespace {

// Records what it is told, and tells a flag when it goes.
class TProbe : public TComponent {
    FG_CLASS(TProbe, TComponent)
public:
    explicit TProbe(TComponent* owner) : TComponent(owner) {}
    ~TProbe() override
    {
        // Both pointers are optional; null means that nobody is watching. Owner() can still be
        // read here because the base class part is destroyed after this body.
        if (gone)
            *gone = true;
        if (ownerSeenAtDestruction)
            *ownerSeenAtDestruction = Owner();
    }
    void Notification(TComponent* c, TOperation op) override
    {
        if (op == TOperation::opRemove)
            removed.push_back(c);
        TComponent::Notification(c, op);
    }
    void Loaded() override
    {
        // The base class finishes its own work first; the count then shows how often loading was
        // reported.
        TComponent::Loaded();
        ++loadedCalls;
    }
    bool* gone = nullptr;
    TComponent** ownerSeenAtDestruction = nullptr;
    // These components are on their way out when noted, so later the pointers serve for comparison
    // and must not be followed.
    std::vector<TComponent*> removed;
    int loadedCalls = 0;
};

}  // namespace

TEST(ComponentModel, OwnerFreesWhatItOwnsAndSiblingsHearOfRemovals)
{
    bool aGone = false, bGone = false;
    auto* owner = new TProbe(nullptr);
    auto* a = new TProbe(owner);
    auto* b = new TProbe(owner);
    a->gone = &aGone;
    b->gone = &bGone;
    a->SetName("ImageList1");
    // Names are found without regard to upper and lower case.
    EXPECT_EQ(owner->FindComponent("imagelist1"), a);
    EXPECT_EQ(owner->ComponentCount(), 2);
    // A component deleted by hand leaves its owner's list, so deleting the owner afterwards does
    // not free it twice.
    delete a;
    EXPECT_TRUE(aGone);
    EXPECT_EQ(owner->ComponentCount(), 1);
    ASSERT_EQ(b->removed.size(), 1u);  // a sibling hears that a went
    EXPECT_EQ(b->removed[0], a);
    delete owner;
    EXPECT_TRUE(bGone);
}

TEST(ComponentModel, FreeNotificationReachesComponentsOfOtherOwners)
{
    TProbe ownerA(nullptr), ownerB(nullptr);
    auto* list = new TProbe(&ownerA);
    auto* user = new TProbe(&ownerB);
    // The two have different owners and so are not siblings; this call asks for user to be told
    // when list goes.
    list->FreeNotification(user);
    delete list;
    ASSERT_EQ(user->removed.size(), 1u);
    EXPECT_EQ(user->removed[0], list);
    // Once the watched one went, the watcher's going tells nobody.
    delete user;
}

TEST(ComponentModel, NamesAreIdentifiersAndUniqueUnderOneOwner)
{
    TProbe owner(nullptr);
    auto* a = new TProbe(&owner);
    auto* b = new TProbe(&owner);
    a->SetName("Thumb1");
    // Three refusals: a name differing from a sibling's in case alone, one that begins with a
    // digit, and one with a space.
    EXPECT_THROW(b->SetName("THUMB1"), EComponentError);
    EXPECT_THROW(b->SetName("1Thumb"), EComponentError);
    EXPECT_THROW(b->SetName("Thumb 2"), EComponentError);
    b->SetName("Thumb2");
    EXPECT_EQ(b->Name(), "Thumb2");
    b->Tag = 42;
    EXPECT_EQ(b->Tag, 42);
}

TEST(ComponentModel, LoadingSetsTheStateAndLoadedRunsOnce)
{
    TProbe owner(nullptr);
    auto* child = new TProbe(&owner);
    owner.BeginLoading();
    // Loading was begun on the owner, yet the state reaches the component it owns; the same holds
    // for SetDesigning below.
    EXPECT_TRUE(child->InState(csLoading | csReading));
    owner.EndLoading();
    EXPECT_FALSE(child->InState(csLoading));
    EXPECT_FALSE(owner.InState(csReading));
    EXPECT_EQ(child->loadedCalls, 1);
    EXPECT_EQ(owner.loadedCalls, 1);
    owner.SetDesigning(true);
    EXPECT_TRUE(child->InState(csDesigning));
}

TEST(ComponentModel, FreeAndNilClearsTheVariableBeforeTheDestructorRuns)
{
    TComponent* seen = reinterpret_cast<TComponent*>(1);
    TProbe* p = new TProbe(nullptr);
    TComponent** var = reinterpret_cast<TComponent**>(&p);
    bool gone = false;
    p->gone = &gone;
    p->ownerSeenAtDestruction = &seen;
    FreeAndNil(p);
    EXPECT_EQ(p, nullptr);
    EXPECT_EQ(*var, nullptr);
    EXPECT_TRUE(gone);
    FreeAndNil(p);  // nil: nothing happens
}

TEST(ComponentModel, ClassesResolveByNameWithTheirAncestry)
{
    // Fills the class registry, so it has to come before the lookups by name.
    Forms::RegisterStandardClasses();
    const TClassInfo& image = FindClass("timage");
    EXPECT_STREQ(image.Name, "TImage");
    EXPECT_TRUE(image.InheritsFrom("TGraphicControl"));
    EXPECT_TRUE(image.InheritsFrom("TControl"));
    EXPECT_TRUE(image.InheritsFrom(TComponent::StaticClass()));
    EXPECT_FALSE(image.InheritsFrom("TWinControl"));
    // For an unknown name FindClass throws, while GetClass returns null and leaves the check to
    // the caller.
    EXPECT_THROW(FindClass("TNoSuchThing"), EClassNotFound);
    EXPECT_EQ(GetClass("TNoSuchThing"), nullptr);
    ASSERT_NE(image.Create, nullptr);
    TProbe owner(nullptr);
    // The factory hands the new component to the given owner, which frees it when the test ends.
    TComponent* made = image.Create(&owner);
    EXPECT_EQ(made->ClassName(), "TImage");
    EXPECT_EQ(made->Owner(), &owner);
    // One side is a std::string, so the text is compared and not the addresses of two literals.
    EXPECT_EQ(FindClass("TPanel").Parent->Name, std::string("TCustomPanel"));
    // An abstract class has no factory.
    EXPECT_EQ(Graphics::TGraphic::StaticClass().Create, nullptr);
}

TEST(ComponentModel, ExceptionsEscapingHandlersGoToTheHandlerAndStop)
{
    std::vector<std::string> seen;
    // The handler refers to the local vector, so the previous one has to be put back before this
    // test returns.
    auto previous = SetExceptionHandler([&](TObject*, const std::exception& e) { seen.push_back(e.what()); });
    SafeInvoke(nullptr, [] { throw Exceptions::Exception("No photo for 123-45"); });
    SafeInvoke(nullptr, [] { Exceptions::Abort(); });  // silent
    SafeInvoke(nullptr, [] {});
    SetExceptionHandler(previous);
    // Of three calls one leaves an entry: Abort is swallowed without a report, and the empty
    // function throws nothing.
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0], "No photo for 123-45");
}

TEST(ComponentModel, ImageListTellsItsLinksAndForgetsThemWhenGone)
{
    auto* list = new ImgList::TImageList(nullptr);
    int changes = 0;
    {
        ImgList::TChangeLink link;
        link.OnChange = [&](TObject*) { ++changes; };
        list->RegisterChanges(&link);
        Graphics::TBitmap b;
        b.SetSize(16, 16);
        // Add returns the index of the new image, 0 for the first, and tells the links before it
        // returns.
        EXPECT_EQ(list->Add(b), 0);
        EXPECT_EQ(changes, 1);
    }  // the link unregisters itself
    Graphics::TBitmap b;
    b.SetSize(16, 16);
    list->Add(b);
    EXPECT_EQ(changes, 1);
    ImgList::TChangeLink late;
    list->RegisterChanges(&late);
    // This time the list goes before its link. Sender is cleared, so the link's own end finds no
    // list to unregister from.
    delete list;
    EXPECT_EQ(late.Sender, nullptr);
}

TEST(ComponentModel, TextReachesQtInCodePage1252)
{
    // In code page 1252, byte 80 is the euro sign, and 93 and 94 are the curly double quotes. Byte
    // 81 has no character there and passes as the control code U+0081, which lets it survive the
    // way back.
    const std::string ansi = "Caf\xE9 \x80 \x93quoted\x94 \x81";
    const QString q = QtText::ToQString(ansi);
    EXPECT_EQ(q, QString::fromUtf8("Caf\u00e9 \u20ac \u201cquoted\u201d \u0081"));
    EXPECT_EQ(QtText::FromQString(q), ansi);
    // A character that the code page lacks becomes a question mark, so this direction can lose
    // text.
    EXPECT_EQ(QtText::FromQString(QString::fromUtf8("\u4e2d")), "?");
}

}  // namespace ComponentModelTestSource
