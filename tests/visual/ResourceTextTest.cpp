// Window resources as text: reading nested objects into a root through the class registry,
// writing them back, and the errors a malformed or mismatched text gives.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "framework/runtime/core/Exceptions.h"
#include "framework/runtime/files/Streams.h"
#include "framework/visual/core/Classes.h"
#include "framework/visual/forms/Forms.h"
#include "tests/common/TestPaths.h"

// The file's own namespace: compiled in one batch with other test files, its helpers keep
// their names.
namespace ResourceTextTestSource {

using namespace Classes;

namespace {

// Groups count too, since they derive from the shape. SetUp returns it to zero, and the tests
// compare it after a failed read to find objects that were left behind.
int g_alive = 0;  // shapes not yet freed

// The position is the stored value: skCircle is 1 and skSquare is 2. Reading ignores case, so
// SKSQUARE in the sample also gives 2, while writing uses the spelling here.
constexpr std::array<std::string_view, 3> kKindNames{"skNone", "skCircle", "skSquare"};

// A persistent object that is no component: it has no name or owner, lives as a member inside its
// shape, and reaches the text through dotted properties such as Pen.Width.
class TStreamPen : public TPersistent {
    FG_CLASS(TStreamPen, TPersistent)
public:
    int Width = 1;
    std::string Style = "psSolid";
    // True means the value has been taken from the reader. A name not known here goes on to the
    // base class, which is how Pen.Colour ends as an error instead of being skipped.
    bool ReadProperty(const std::string& name, TReader& reader) override
    {
        if (name == "Width")
            Width = reader.ReadInteger();
        else if (name == "Style")
            Style = reader.ReadIdent();
        else
            return TPersistent::ReadProperty(name, reader);
        return true;
    }
    void WriteProperties(TWriter& writer) const override
    {
        // These comparisons must match the member initialisers above. A value equal to the default
        // is left out, and the next read relies on a new pen already holding it.
        if (Width != 1)
            writer.WriteInteger("Width", Width);
        if (Style != "psSolid")
            writer.WriteIdent("Style", Style);
    }
};

// The shape holds a pointer to a group while the group derives from the shape, so the name has to
// be known before either class is defined.
class TStreamGroup;

// A component with a property of every kind; read inside a group, it joins the group.
class TStreamShape : public TComponent {
    FG_CLASS(TStreamShape, TComponent)
public:
    explicit TStreamShape(TComponent* owner) : TComponent(owner) { ++g_alive; }
    // Defined after TStreamGroup, because the body reaches into Members and needs the complete
    // type.
    ~TStreamShape() override;

    int Count = 0;
    double Ratio = 0;
    bool Visible = true;
    std::string Caption;
    int Kind = 0;
    std::vector<std::string> Styles;
    std::string Data;  // bytes
    TStreamPen Pen;
    // Not owned. ReadState sets it, and the group's destructor clears it when the group goes
    // first.
    TStreamGroup* Group = nullptr;
    TComponent* ReadParent = nullptr;  // the reader's parent while this one was read
    // Set anew for each property, so it holds the state at the last one. It stays false for a
    // shape whose text has no properties.
    bool LoadingWhileRead = false;
    int LoadedCalls = 0;

    // For Pen.Width, SubProperty leaves Width, which the pen reads itself. The pen's own answer is
    // returned, so an unknown nested name is reported like an unknown direct one. Anything else
    // falls through to TComponent, which handles the common properties.
    bool ReadProperty(const std::string& name, TReader& reader) override
    {
        LoadingWhileRead = InState(csLoading) && InState(csReading);
        if (name == "Count")
            Count = reader.ReadInteger();
        else if (name == "Ratio")
            Ratio = reader.ReadFloat();
        else if (name == "Visible")
            Visible = reader.ReadBoolean();
        else if (name == "Caption")
            Caption = reader.ReadString();
        else if (name == "Kind")
            Kind = reader.ReadEnum(kKindNames);
        else if (name == "Styles")
            Styles = reader.ReadSet();
        else if (name == "Data")
            Data = reader.ReadBinary();
        else if (auto sub = SubProperty(name, "Pen"); !sub.empty())
            return Pen.ReadProperty(std::string(sub), reader);
        else
            return TComponent::ReadProperty(name, reader);
        return true;
    }
    // Writes just what differs from the member initialisers, in a fixed order, so that two writes
    // of equal shapes give equal text. A default changed above must be changed here as well, or
    // the value would be lost on the way back.
    void WriteProperties(TWriter& writer) const override
    {
        TComponent::WriteProperties(writer);
        if (Count != 0)
            writer.WriteInteger("Count", Count);
        if (Ratio != 0)
            writer.WriteFloat("Ratio", Ratio);
        if (!Visible)
            writer.WriteBoolean("Visible", false);
        if (!Caption.empty())
            writer.WriteString("Caption", Caption);
        // Kind is used as an index without a check, so it must stay within 0 to 2. Code that sets
        // it by hand has to keep to that range.
        if (Kind != 0)
            writer.WriteIdent("Kind", kKindNames[static_cast<size_t>(Kind)]);
        if (!Styles.empty())
            writer.WriteSet("Styles", Styles);
        if (!Data.empty())
            writer.WriteBinary("Data", Data);
        // Called without a test of its own, because a pen at its defaults writes nothing. A dashed
        // pen gives the line Pen.Style = psDash.
        writer.WriteNested("Pen", Pen);
    }
    void ReadState(TReader& reader) override;
    // A shape read directly under the form has no group and answers false, as Loose does in the
    // sample.
    bool HasParent() const override { return Group != nullptr; }
    TComponent* GetParentComponent() const override;
    void Loaded() override
    {
        ++LoadedCalls;
        TComponent::Loaded();
    }
};

// Keeps shapes in the order they were read inside it, and writes them nested.
class TStreamGroup : public TStreamShape {
    FG_CLASS(TStreamGroup, TStreamShape)
public:
    explicit TStreamGroup(TComponent* owner) : TStreamShape(owner) {}
    // Members may outlive the group, since the root owns them all. Without this loop their
    // destructors would later erase themselves from a vector that no longer exists.
    ~TStreamGroup() override
    {
        for (TStreamShape* s : Members)
            s->Group = nullptr;
    }
    // Borrowed pointers, never deleted here. The order of joining is the order in which
    // GetChildren hands them out for writing.
    std::vector<TStreamShape*> Members;
    // Shapes owned by something other than the given root are passed over, so they do not appear
    // in that root's text.
    void GetChildren(const TGetChildProc& proc, const TComponent* root) const override
    {
        for (TStreamShape* s : Members)
            if (s->Owner() == root)
                proc(s);
    }
};

// Leaving the group's list keeps it free of pointers to dead shapes, whichever of the two is freed
// first. For a group nested in another group this runs after its own destructor body has let its
// members go.
TStreamShape::~TStreamShape()
{
    Destroying();
    if (Group)
        std::erase(Group->Members, this);
    --g_alive;
}

// The base class reads the object first and the shape joins its group afterwards. If that read
// throws, the push is not reached, so Members does not gain a half-read shape.
void TStreamShape::ReadState(TReader& reader)
{
    ReadParent = reader.Parent();
    TComponent::ReadState(reader);
    // The cast gives null when the parent is the form, so a shape at the top level keeps a null
    // Group.
    if (auto* g = dynamic_cast<TStreamGroup*>(reader.Parent())) {
        Group = g;
        g->Members.push_back(this);
    }
}

// Out of line because turning a TStreamGroup pointer into a TComponent pointer needs the complete
// class.
TComponent* TStreamShape::GetParentComponent() const { return Group; }

// A root such as a window.
class TStreamForm : public TComponent {
    // Not registered in SetUp: the tests construct the root themselves, and the reader compares
    // its class with the one named in the header instead of creating it.
    FG_CLASS(TStreamForm, TComponent)
public:
    using TComponent::TComponent;
    int LoadedCalls = 0;
    void Loaded() override
    {
        ++LoadedCalls;
        TComponent::Loaded();
    }
};

// Abstract: the registry cannot create one.
class TStreamAbstract : public TComponent {
    // Registered all the same, so that the lookup by name succeeds and the failure under test is
    // the creation, not an unknown class.
    FG_CLASS(TStreamAbstract, TComponent)
public:
    using TComponent::TComponent;
    virtual void Draw() = 0;
};

class ResourceText : public ::testing::Test {
protected:
    // Runs before each test, so the registry must accept the same classes again when several tests
    // share a process.
    void SetUp() override
    {
        RegisterClass<TStreamShape>();
        RegisterClass<TStreamGroup>();
        RegisterClass<TStreamAbstract>();
        g_alive = 0;
    }
};

// Covers the notations side by side: doubled quotes, character codes and a string continued with a
// plus, which give Outer 'box', a carriage return, a line feed and second line; the hexadecimal
// $7F, which is 127; an enumeration name in the wrong case; an empty set; and 1E3, which is 1000.
const char* const kSample = R"(object Form1: TStreamForm
  Tag = 7
  object Outline: TStreamGroup
    Caption = 'Outer ''box'''#13#10 +
      'second line'
    object Dot: TStreamShape
      Count = -12
      Ratio = 0.25
      Kind = skCircle
      Styles = [fsBold, fsItalic]
      Pen.Width = 3
      Pen.Style = psDash
    end
    object Square: TStreamShape
      Count = $7F
      Visible = False
      Kind = SKSQUARE
      Styles = []
    end
  end
  object Loose: TStreamShape
    Ratio = 1E3
  end
end
)";

}  // namespace

TEST_F(ResourceText, ReadsNestedObjectsIntoTheRootInOrder)
{
    TStreamForm form(nullptr);
    ReadComponentResText(kSample, form, "sample");
    EXPECT_EQ(form.Name(), "Form1");  // an unnamed root takes the header's name
    EXPECT_EQ(form.Tag, 7);
    EXPECT_EQ(form.LoadedCalls, 1);
    EXPECT_FALSE(form.InState(csLoading | csReading));
    ASSERT_EQ(form.ComponentCount(), 4);  // every object is owned by the root

    // FindComponentAs searches the root by name, and this works for Dot and Square too, because
    // nesting in the text sets the group and not the owner.
    auto& outline = FindComponentAs<TStreamGroup>(form, "Outline");
    auto& dot = FindComponentAs<TStreamShape>(form, "Dot");
    auto& square = FindComponentAs<TStreamShape>(form, "Square");
    auto& loose = FindComponentAs<TStreamShape>(form, "Loose");
    EXPECT_EQ(outline.Caption, "Outer 'box'\r\nsecond line");
    EXPECT_EQ(outline.ReadParent, &form);
    EXPECT_EQ(dot.ReadParent, &outline);  // the enclosing object is the reader's parent
    EXPECT_EQ(loose.ReadParent, &form);
    ASSERT_EQ(outline.Members.size(), 2u);
    EXPECT_EQ(outline.Members[0], &dot);
    EXPECT_EQ(outline.Members[1], &square);

    EXPECT_EQ(dot.Count, -12);
    EXPECT_DOUBLE_EQ(dot.Ratio, 0.25);
    EXPECT_EQ(dot.Kind, 1);
    EXPECT_EQ(dot.Styles, (std::vector<std::string>{"fsBold", "fsItalic"}));
    EXPECT_EQ(dot.Pen.Width, 3);
    EXPECT_EQ(dot.Pen.Style, "psDash");
    EXPECT_TRUE(dot.LoadingWhileRead);
    EXPECT_EQ(dot.LoadedCalls, 1);
    EXPECT_FALSE(dot.InState(csLoading | csReading));
    EXPECT_EQ(square.Count, 127);
    EXPECT_FALSE(square.Visible);
    EXPECT_EQ(square.Kind, 2);
    EXPECT_DOUBLE_EQ(loose.Ratio, 1000);

    // Dot exists but is a plain shape, so asking for it as a group fails with the same exception
    // as a name that is not there.
    EXPECT_THROW(FindComponentAs<TStreamGroup>(form, "Dot"), EComponentError);
    EXPECT_THROW(FindComponentAs<TStreamShape>(form, "Missing"), EComponentError);
}

TEST_F(ResourceText, WriteThenReadGivesTheSameText)
{
    TStreamForm form(nullptr);
    ReadComponentResText(kSample, form, "sample");
    auto& dot = FindComponentAs<TStreamShape>(form, "Dot");
    // A tab, a quote, a byte above 127 and a control character each have to survive the string
    // notation.
    dot.Caption = "tab\there, quote ' and \xE9\x01";
    // 0.1 has no exact binary form, so the writer must give enough digits for the very same double
    // to come back. The check below compares exactly, without a tolerance.
    dot.Ratio = 0.1;
    const std::string text = WriteComponentResText(form);
    // Children are written nested in their group, not again at the root's level.
    EXPECT_NE(text.find("  object Outline: TStreamGroup\n"), std::string::npos) << text;
    EXPECT_NE(text.find("    object Dot: TStreamShape\n"), std::string::npos) << text;
    // The two-space pattern also matches inside the four-space line, two characters further on. A
    // copy of Dot at the root's level ahead of the nested one would move the first match and break
    // this equality.
    EXPECT_EQ(text.find("  object Dot"), text.find("    object Dot") + 2) << text;
    EXPECT_NE(text.find("      Pen.Style = psDash\n"), std::string::npos) << text;
    EXPECT_EQ(text.find("Visible = True"), std::string::npos) << "defaults are not written\n" << text;

    TStreamForm again(nullptr);
    ReadComponentResText(text, again, "written");
    // Comparing text with text covers properties that are not checked one by one, such as the
    // styles and the pen.
    EXPECT_EQ(WriteComponentResText(again), text);
    auto& dot2 = FindComponentAs<TStreamShape>(again, "Dot");
    EXPECT_EQ(dot2.Caption, dot.Caption);
    EXPECT_EQ(dot2.Ratio, 0.1);
    EXPECT_EQ(FindComponentAs<TStreamGroup>(again, "Outline").Members.size(), 2u);
}

// Binary values travel as upper-case hexadecimal, 32 bytes a line, indented under their
// property; the reader takes any case and any blanks and line ends between the pairs.
TEST_F(ResourceText, BinaryDataIsWrittenAsHexLinesAndReadsBackByteForByte)
{
    TStreamForm form(nullptr);
    // The form owns the shape and frees it, so the test has no delete.
    auto* shape = new TStreamShape(&form);
    shape->SetName("Blob");
    // The length is given because the value holds zero bytes, and a plain C string would end at
    // the first of them.
    shape->Data = std::string("\x0A\x00\x00\x00\xFF", 5);
    // The root has no name, so its header is the class alone. The closing brace stays on the last
    // line of digits and takes none for itself.
    EXPECT_EQ(WriteComponentResText(form),
              "object TStreamForm\n  object Blob: TStreamShape\n    Data = {\n      0A000000FF}\n  end\nend\n");

    // Every byte value, across line breaks (33 bytes: a full line and one more).
    for (size_t size : {1u, 32u, 33u, 256u}) {
        SCOPED_TRACE(size);
        std::string bytes;
        // Counts down from 255, so the size of 256 holds each byte value once.
        for (size_t i = 0; i < size; ++i)
            bytes += static_cast<char>(255 - i % 256);
        shape->Data = bytes;
        const std::string text = WriteComponentResText(form);
        // Five lines are fixed: two headers, the line opening the data and two ends. The digits
        // add size / 32 lines rounded up: 33 bytes give (33 + 31) / 32 = 2, seven in all, and 256
        // bytes give 8, thirteen in all.
        EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), static_cast<long>(5 + (size + 31) / 32)) << text;
        TStreamForm again(nullptr);
        ReadComponentResText(text, again, "written");
        EXPECT_EQ(FindComponentAs<TStreamShape>(again, "Blob").Data, bytes);
        EXPECT_EQ(WriteComponentResText(again), text);
    }

    // Lower case, blanks, tabs and line ends between pairs; the line count goes on behind.
    TStreamForm loose(nullptr);
    ReadComponentResText("object F: TStreamForm\n object B: TStreamShape\n  Data = { 0a 0B\r\n\tff\n\n  }\n"
                         "  Count = 1\n end\nend\n",
                         loose, "loose");
    EXPECT_EQ(FindComponentAs<TStreamShape>(loose, "B").Data, "\x0A\x0B\xFF");
    // Count stands behind the closing brace, so its value shows that reading went on properly
    // after the data.
    EXPECT_EQ(FindComponentAs<TStreamShape>(loose, "B").Count, 1);
    TStreamForm after(nullptr);
    try {
        ReadComponentResText("object F: TStreamForm\n object B: TStreamShape\n  Data = {00\n 11\n  }\n  Colour = 1\n end\nend\n",
                             after, "lines");
        FAIL() << "no error";
    } catch (const Exceptions::EReadError& e) {
        EXPECT_NE(std::string(e.what()).find("line 6:"), std::string::npos) << e.what();
    }
    // Empty data reads as nothing.
    TStreamForm empty(nullptr);
    ReadComponentResText("object F: TStreamForm\n object B: TStreamShape\n  Data = {}\n  Count = 2\n end\nend\n", empty,
                         "empty");
    EXPECT_EQ(FindComponentAs<TStreamShape>(empty, "B").Data, "");
}

TEST_F(ResourceText, FilesReadAndWrite)
{
    TestPaths::ScratchDir dir("restext");
    TStreamForm form(nullptr);
    ReadComponentResText(kSample, form, "sample");
    WriteComponentResFile(dir / "form.txt", form);
    TStreamForm again(nullptr);
    ReadComponentResFile(dir / "form.txt", again);
    EXPECT_EQ(WriteComponentResText(again), WriteComponentResText(form));
    EXPECT_THROW(ReadComponentResFile(dir / "absent.txt", again), Exceptions::EFOpenError);

    // The window's loader takes Qt resource paths and files alike, and names the file in errors.
    TStreamForm third(nullptr);
    Forms::ReadComponentRes(dir / "form.txt", third);
    EXPECT_EQ(WriteComponentResText(third), WriteComponentResText(form));
    // The :/ prefix leads to Qt's resource system, and an absent resource gives the same exception
    // as an absent file.
    EXPECT_THROW(Forms::ReadComponentRes(":/resources/absent.txt", third), Exceptions::EFOpenError);
    {
        // The inner block ends the stream's life, and with it closes the file, before the loader
        // opens it.
        Streams::TFileStream bad(dir / "bad.txt", Streams::fmCreate);
        const std::string text = "object F: TStreamForm\n  Count = 1\nend\n";
        bad.WriteBuffer(text.data(), static_cast<int64_t>(text.size()));
    }
    TStreamForm fourth(nullptr);
    try {
        Forms::ReadComponentRes(dir / "bad.txt", fourth);
        FAIL() << "no error";
    } catch (const Exceptions::EReadError& e) {
        // rfind with position 0 matches only at the start, so the message has to begin with the
        // bare file name, without its folder.
        EXPECT_EQ(std::string(e.what()).rfind("bad.txt, line 2: property Count does not exist in TStreamForm", 0), 0u)
            << e.what();
    }
}

// Each malformed text fails with a message naming the line and what is wrong, frees whatever
// it had created and leaves the root as it was.
TEST_F(ResourceText, MalformedTextsFailWithTheLineAndLeaveNothing)
{
    // Which exception type a case must raise. Any other type leaves the loop uncaught and fails
    // the test.
    enum class E { Read, ClassNotFound, Component };
    struct TCase {
        const char* what;
        const char* text;
        E error;
        // Fragments that must each occur in the message. The wording around them is free to
        // change.
        std::vector<std::string> inMessage;
    };
    const TCase cases[] = {
        {"unknown class", "object F: TStreamForm\n  object A: TStreamShape\n  end\n  object B: TNoSuchShape\n  end\nend\n",
         E::ClassNotFound, {"t, line 4:", "TNoSuchShape"}},
        {"unknown property", "object F: TStreamForm\n  object A: TStreamShape\n    Count = 1\n    Colour = clRed\n  end\nend\n",
         E::Read, {"t, line 4:", "Colour", "TStreamShape (A)"}},
        {"unknown nested property", "object F: TStreamForm\n object A: TStreamShape\n  Pen.Colour = 1\n end\nend\n",
         E::Read, {"line 3:", "Pen.Colour", "TStreamShape"}},
        {"missing end", "object F: TStreamForm\n  object A: TStreamShape\n    Count = 1\n", E::Read,
         {"line 4:", "'end' expected for TStreamShape (A)"}},
        {"missing end of root", "object F: TStreamForm\n  object A: TStreamShape\n  end\n", E::Read,
         {"line 4:", "'end' expected for TStreamForm"}},
        {"string for an integer", "object F: TStreamForm\n  object A: TStreamShape\n    Count = 'ten'\n  end\nend\n",
         E::Read, {"line 3:", "Count", "TStreamShape (A)", "integer"}},
        {"integer out of range", "object F: TStreamForm\n object A: TStreamShape\n  Count = 4294967296\n end\nend\n",
         E::Read, {"line 3:", "Count", "out of range"}},
        {"number beyond 64 bits", "object F: TStreamForm\n object A: TStreamShape\n  Count = 99999999999999999999\n end\nend\n",
         E::Read, {"line 3:", "out of range"}},
        {"unknown enumeration", "object F: TStreamForm\n object A: TStreamShape\n  Kind = skOval\n end\nend\n", E::Read,
         {"line 3:", "'skOval' is not one of skNone, skCircle, skSquare"}},
        {"bad boolean", "object F: TStreamForm\n object A: TStreamShape\n  Visible = Yes\n end\nend\n", E::Read,
         {"line 3:", "True or False"}},
        {"missing equals", "object F: TStreamForm\n object A: TStreamShape\n  Count 3\n end\nend\n", E::Read,
         {"line 3:", "'=' expected after Count"}},
        {"missing value", "object F: TStreamForm\n object A: TStreamShape\n  Count =\n end\nend\n", E::Read,
         {"line 4:", "value expected"}},
        {"unclosed string", "object F: TStreamForm\n object A: TStreamShape\n  Caption = 'abc\n end\nend\n", E::Read,
         {"line 3:", "string not closed"}},
        {"bad character code", "object F: TStreamForm\n object A: TStreamShape\n  Caption = #300\n end\nend\n", E::Read,
         {"line 3:", "#0 to #255"}},
        {"unclosed set", "object F: TStreamForm\n object A: TStreamShape\n  Styles = [a b]\n end\nend\n", E::Read,
         {"line 3:", "',' or ']'"}},
        {"binary data", "object F: TStreamForm\n object A: TStreamShape\n  Count = (1 2)\n end\nend\n", E::Read,
         {"line 3:", "not supported"}},
        {"odd number of hex digits", "object F: TStreamForm\n object A: TStreamShape\n  Data = {0A0\n  }\n end\nend\n",
         E::Read, {"line 4:", "odd number of digits"}},
        {"not a hex digit", "object F: TStreamForm\n object A: TStreamShape\n  Data = {\n   0A0G}\n end\nend\n", E::Read,
         {"line 4:", "hexadecimal digit expected"}},
        {"unclosed binary data", "object F: TStreamForm\n object A: TStreamShape\n  Data = {0A0B\n  0C0D\n", E::Read,
         {"line 3:", "not closed"}},
        {"binary data running into the end", "object F: TStreamForm\n object A: TStreamShape\n  Data = {0A0B\n end\nend\n",
         E::Read, {"line 4:", "hexadecimal digit expected"}},
        {"binary data for an integer", "object F: TStreamForm\n object A: TStreamShape\n  Count = {00}\n end\nend\n",
         E::Read, {"line 3:", "Count", "integer expected, not binary data"}},
        {"a string for binary data", "object F: TStreamForm\n object A: TStreamShape\n  Data = '00'\n end\nend\n",
         E::Read, {"line 3:", "Data", "binary data {...} expected"}},
        {"malformed number", "object F: TStreamForm\n object A: TStreamShape\n  Count = 12abc\n end\nend\n", E::Read,
         {"line 3:", "malformed number"}},
        {"stray character", "object F: TStreamForm\n object A: TStreamShape\n  \x01\n end\nend\n", E::Read,
         {"line 3:", "unexpected character"}},
        {"text after the end", "object F: TStreamForm\nend\nobject G: TStreamForm\nend\n", E::Read,
         {"line 3:", "text after the end"}},
        {"no object", "Count = 3\n", E::Read, {"line 1:", "'object' expected"}},
        {"empty text", "", E::Read, {"line 1:", "'object' expected"}},
        {"another window's resource", "object F: TStreamNotAForm\nend\n", E::Read,
         {"line 1:", "describes a TStreamNotAForm, not a TStreamForm"}},
        {"abstract class", "object F: TStreamForm\n  object A: TStreamAbstract\n  end\nend\n", E::Read,
         {"line 2:", "TStreamAbstract cannot be created"}},
        {"duplicate name", "object F: TStreamForm\n  object A: TStreamShape\n  end\n  object a: TStreamShape\n  end\nend\n",
         E::Component, {"line 4:", "a"}},
        {"not an identifier as name", "object F: TStreamForm\n  object 3: TStreamShape\n  end\nend\n", E::Read,
         {"line 2:", "object name or class name expected"}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.what);
        TStreamForm form(nullptr);
        // Created outside the text, so clearing up after a failure must spare it while freeing
        // what the reader made.
        auto* existing = new TStreamShape(&form);  // something the window built in code
        existing->SetName("Existing");
        // Set outright instead of counted on, so that an object left behind by one case does not
        // fail the cases after it.
        g_alive = 1;
        std::string message;
        try {
            ReadComponentResText(c.text, form, "t");
            // Unlike FAIL, this does not return, so the remaining cases still run.
            ADD_FAILURE() << "no error";
        } catch (const EClassNotFound& e) {
            EXPECT_EQ(c.error, E::ClassNotFound);
            message = e.what();
        } catch (const EComponentError& e) {
            EXPECT_EQ(c.error, E::Component);
            message = e.what();
        } catch (const Exceptions::EReadError& e) {
            EXPECT_EQ(c.error, E::Read);
            message = e.what();
        }
        for (const std::string& part : c.inMessage)
            EXPECT_NE(message.find(part), std::string::npos) << "'" << part << "' not in: " << message;
        EXPECT_EQ(form.ComponentCount(), 1);
        EXPECT_EQ(form.Components(0), existing);
        EXPECT_EQ(g_alive, 1);
        // Most of these texts name the root F in the header, yet a failed read must not leave that
        // name on it.
        EXPECT_EQ(form.Name(), "");
        EXPECT_FALSE(form.InState(csLoading | csReading));
        // Loaded is the signal that reading finished, so a failed read must not send it.
        EXPECT_EQ(form.LoadedCalls, 0);
    }
}

TEST_F(ResourceText, DeepNestingIsRefused)
{
    // The groups have no names, so no duplicate can fail first, and the ends balance: 200 for the
    // groups and one for the form, which is why the second loop runs to depth inclusive. The
    // nesting is then the only thing to refuse.
    std::string text = "object F: TStreamForm\n";
    const int depth = 200;
    for (int i = 0; i < depth; ++i)
        text += "object TStreamGroup\n";
    for (int i = 0; i <= depth; ++i)
        text += "end\n";
    TStreamForm form(nullptr);
    try {
        ReadComponentResText(text, form, "deep");
        FAIL() << "no error";
    } catch (const Exceptions::EReadError& e) {
        EXPECT_NE(std::string(e.what()).find("nested more than"), std::string::npos) << e.what();
    }
    // Groups created before the limit was met are freed again, which the counter confirms.
    EXPECT_EQ(form.ComponentCount(), 0);
    EXPECT_EQ(g_alive, 0);
}

TEST_F(ResourceText, UnnamedObjectsAndNamedRootsKeepTheirNames)
{
    TStreamForm form(nullptr);
    form.SetName("MainWindow");
    // Blanks separate the words as well as line ends do. A header without a colon gives the class
    // alone, so the shape stays unnamed.
    ReadComponentResText("object Form1: TStreamForm object TStreamShape Count = 2 end end", form, "one line");
    EXPECT_EQ(form.Name(), "MainWindow");
    ASSERT_EQ(form.ComponentCount(), 1);
    EXPECT_EQ(form.Components(0)->Name(), "");
    // The form's own name is written, not the Form1 it was read from.
    EXPECT_EQ(WriteComponentResText(form), "object MainWindow: TStreamForm\n  object TStreamShape\n    Count = 2\n  end\nend\n");
}

}  // namespace ResourceTextTestSource
