// The rich edit control: loading RTF and plain text through its lines, the lines as code
// page 1252 paragraphs, read-only display and scrolling.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include <QApplication>
#include <QImage>
#include <QKeyEvent>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextDocument>

#include "framework/runtime/core/Exceptions.h"
#include "framework/runtime/files/Streams.h"
#include "framework/visual/forms/Forms.h"
#include "framework/visual/text/RichEdit.h"
#include "tests/common/TestPaths.h"

// The file's own namespace: compiled in one batch with other test files, its helpers keep
// their names.
namespace RichEditTestSource {

namespace {

using RichEdit::TRichEdit;

std::string FixturePath(const std::string& name)
{
    return (TestPaths::SourceDir() / "tests/visual/fixtures" / name).string();
}

// Binary mode keeps the bytes as given. In text mode some platforms would turn each line feed into
// a carriage return and a line feed, and the tests depend on exact line ends.
void WriteFile(const std::string& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

TEST(RichEdit, LinesLoadFromFileReadsRtfEvenThroughTheBaseClass)
{
    TRichEdit edit(nullptr);
    // Held as the base class on purpose: LoadFromFile must still reach the control's own loading,
    // or the RTF source would show up as plain lines.
    StringLists::TStrings& lines = edit.Lines();
    lines.LoadFromFile(FixturePath("formats.rtf"));
    EXPECT_EQ(lines.Count(), 11);
    EXPECT_EQ(lines[0], "Queen Angelfish");
    // Lines hand out code page 1252 bytes: \x93 and \x94 are the curly quotes and \x80 is the euro
    // sign.
    EXPECT_EQ(lines[5], "caf\xe9 \x93quoted\x94 \x80 ??? euro");
    EXPECT_EQ(lines[6], "Tab\tstop\vnext line");
    EXPECT_FALSE(edit.LastLoadReport().repaired);
    EXPECT_TRUE(edit.LastLoadReport().isRtf);
    // The cursor comes back with the match selected and reports the format of its last letter. If
    // nothing is found, the default format comes back and the check fails.
    const QTextCursor bold = edit.Document()->find("bold");
    EXPECT_EQ(bold.charFormat().fontWeight(), QFont::Bold);
}

TEST(RichEdit, PlainFilesAndPlainTextModeShowTheBytes)
{
    TestPaths::ScratchDir dir("richedit");
    WriteFile(dir / "plain.txt", "first\r\nsecond \x96 dash\r\n");
    TRichEdit edit(nullptr);
    edit.Lines().LoadFromFile(dir / "plain.txt");
    EXPECT_FALSE(edit.LastLoadReport().isRtf);
    // The line end after the second line opens a third, empty paragraph.
    EXPECT_EQ(edit.Lines().Count(), 3);
    EXPECT_EQ(edit.Lines()[1], "second \x96 dash");
    EXPECT_EQ(edit.Lines()[2], "");

    // Takes effect at the next load, which then keeps the RTF source as text instead of
    // interpreting it.
    edit.PlainText = true;
    edit.Lines().LoadFromFile(FixturePath("formats.rtf"));
    EXPECT_EQ(edit.Lines()[0], "{\\rtf1\\ansi\\ansicpg1252\\deff0\\uc1");
}

TEST(RichEdit, MissingFileThrowsAndKeepsTheText)
{
    TRichEdit edit(nullptr);
    edit.Lines().LoadFromFile(FixturePath("formats.rtf"));
    TestPaths::ScratchDir dir("richedit");
    try {
        edit.Lines().LoadFromFile(dir / "absent.rtf");
        FAIL() << "no exception";
    } catch (const Exceptions::EFOpenError& e) {
        EXPECT_NE(e.Message.find("absent.rtf"), std::string::npos) << e.Message;
        // 2 is the system's code for a file that was not found, on Windows and POSIX alike.
        EXPECT_EQ(e.ErrorCode, 2);
    }
    // The failed load must not have cleared the earlier text.
    EXPECT_EQ(edit.Lines()[0], "Queen Angelfish");
}

TEST(RichEdit, LoadFromStreamReadsFromThePosition)
{
    Streams::TStringStream stream("skipped{\\rtf1 {\\i from} stream\\par}");
    // The word skipped is seven bytes long, so position 7 is the opening brace. Read from the
    // start, the text would not begin as RTF.
    stream.SetPosition(7);
    TRichEdit edit(nullptr);
    edit.Lines().LoadFromStream(stream);
    // The closing \par ends the paragraph without opening an empty one, unlike the last line end
    // of a plain file.
    EXPECT_EQ(edit.Lines().Count(), 1);
    EXPECT_EQ(edit.Lines()[0], "from stream");
    EXPECT_TRUE(edit.Document()->find("from").charFormat().fontItalic());
}

TEST(RichEdit, MalformedFileShowsWhatCouldBeReadAndSaysSo)
{
    TestPaths::ScratchDir dir("richedit");
    // The group is never closed, which is what the load has to repair and report.
    WriteFile(dir / "cut.rtf", "{\\rtf1 The text stops in the mid");
    TRichEdit edit(nullptr);
    edit.Lines().LoadFromFile(dir / "cut.rtf");
    EXPECT_EQ(edit.Lines()[0], "The text stops in the mid");
    EXPECT_TRUE(edit.LastLoadReport().repaired);
    EXPECT_FALSE(edit.LastLoadReport().problem.empty());
}

TEST(RichEdit, LinesEditTheParagraphs)
{
    TRichEdit edit(nullptr);
    StringLists::TStrings& lines = edit.Lines();
    // A QTextDocument has at least one block even when empty, so no lines must be told apart from
    // one empty line.
    EXPECT_EQ(lines.Count(), 0);
    lines.Add("b");
    lines.Add("d");
    lines.Insert(0, "a");
    lines.Insert(2, "c\x80");
    ASSERT_EQ(lines.Count(), 4);
    EXPECT_EQ(lines.Text(), "a\r\nb\r\nc\x80\r\nd\r\n");
    // Text puts a line end behind each line, the last included, while the document holds four
    // paragraphs with nothing after d. The byte \x80 has become U+20AC on the way in.
    EXPECT_EQ(edit.Editor()->toPlainText(), QString::fromUtf8("a\nb\nc\u20ac\nd"));
    lines.Put(1, "B\vtwo");
    // A vertical tab is a line break within the paragraph, kept in the document as U+2028, so the
    // number of lines does not change.
    EXPECT_EQ(edit.Document()->findBlockByNumber(1).text(), QString::fromUtf8("B\u2028two"));
    // The last line goes first, so the index 0 that follows still means a. What is left is B with
    // its break, and c.
    lines.Delete(3);
    lines.Delete(0);
    EXPECT_EQ(lines.Text(), "B\vtwo\r\nc\x80\r\n");
    lines.Delete(1);
    lines.Delete(0);
    EXPECT_EQ(lines.Count(), 0);
    EXPECT_THROW(lines.Delete(0), Exceptions::EListError);
    // With no lines left, 2 lies beyond the end, where an insertion is refused and not moved to
    // the nearest place.
    EXPECT_THROW(lines.Insert(2, "x"), Exceptions::EListError);
    lines.SetText("one\r\ntwo");
    EXPECT_EQ(lines.Count(), 2);
    lines.Clear();
    EXPECT_EQ(lines.Count(), 0);
}

TEST(RichEdit, ReadOnlyWithScrollBarsAsSet)
{
    TRichEdit edit(nullptr);
    EXPECT_TRUE(edit.ReadOnly());
    edit.SetBounds(0, 0, 200, 80);
    edit.SetScrollBars(RichEdit::TScrollStyle::ssVertical);
    edit.Lines().LoadFromFile(FixturePath("producers/guide-libreoffice.rtf"));
    EXPECT_TRUE(edit.ReadOnly()) << "loading must not make the text editable";
    const QString before = edit.Editor()->toPlainText();
    // Sent straight to the inner editor, so the outcome depends on neither keyboard focus nor a
    // running event loop.
    QKeyEvent typed(QEvent::KeyPress, Qt::Key_X, Qt::NoModifier, "x");
    QApplication::sendEvent(edit.Editor(), &typed);
    QKeyEvent erased(QEvent::KeyPress, Qt::Key_Delete, Qt::NoModifier);
    QApplication::sendEvent(edit.Editor(), &erased);
    EXPECT_EQ(edit.Editor()->toPlainText(), before);
    edit.show();
    // A maximum above zero means the text is taller than the 80 pixel edit, so there is something
    // to scroll.
    EXPECT_GT(edit.Editor()->verticalScrollBar()->maximum(), 0);
    EXPECT_EQ(edit.Editor()->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    edit.Editor()->verticalScrollBar()->setValue(edit.Editor()->verticalScrollBar()->maximum());
    EXPECT_GT(edit.Editor()->verticalScrollBar()->value(), 0);

    edit.SetWordWrap(false);
    EXPECT_FALSE(edit.WordWrap());
    edit.SetScrollBars(RichEdit::TScrollStyle::ssNone);
    EXPECT_EQ(edit.Editor()->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    edit.SetReadOnly(false);
    EXPECT_FALSE(edit.ReadOnly());
}

// A loaded text is laid out at the width it shows at: with the vertical scroll bar when it is
// taller than the edit, across the whole width when it fits, on a first load and a reload.
// The same edit made wider and back (which lays the text out again at its final width) must
// show the same pixels.
TEST(RichEdit, ALoadedTextIsLaidOutAtTheWidthItShowsAt)
{
    std::string longText = "{\\rtf1\\ansi ";
    for (int i = 0; i < 30; ++i)
        longText += "Paragraph " + std::to_string(i) + " of a description long enough to wrap and to scroll.\\par ";
    longText += "}";
    const std::string shortText = "{\\rtf1\\ansi A short note.}";
    struct Case {
        const char* name;
        RichEdit::TScrollStyle style;
        // Loading another text first leaves the bar shown or hidden from that text, which the next
        // load must not carry over into its layout.
        const std::string* before;  // loaded first, or nothing
        const std::string* text;
        // Whether the vertical bar must be visible. With ssNone it stays hidden although the long
        // text does not fit.
        bool bar;
    };
    const std::vector<Case> cases = {
        {"long", RichEdit::TScrollStyle::ssVertical, nullptr, &longText, true},
        {"short", RichEdit::TScrollStyle::ssVertical, nullptr, &shortText, false},
        {"long after short", RichEdit::TScrollStyle::ssVertical, &shortText, &longText, true},
        {"short after long", RichEdit::TScrollStyle::ssVertical, &longText, &shortText, false},
        {"long, both bars", RichEdit::TScrollStyle::ssBoth, nullptr, &longText, true},
        {"long, no bars", RichEdit::TScrollStyle::ssNone, nullptr, &longText, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The first edit is judged as the load left it. The second gets the same final text and is
        // then resized, and serves as the reference.
        TRichEdit loaded(nullptr), relaid(nullptr);
        for (TRichEdit* edit : {&loaded, &relaid}) {
            edit->SetBounds(0, 0, 240, 120);
            edit->SetScrollBars(c.style);
            edit->show();
        }
        if (c.before)
            loaded.LoadBytes(*c.before);
        loaded.LoadBytes(*c.text);
        relaid.LoadBytes(*c.text);
        relaid.SetBounds(0, 0, 300, 120);
        // Events are handled between the two resizes so that the wider layout really takes place
        // and the return to 240 is a fresh one.
        QCoreApplication::processEvents();
        relaid.SetBounds(0, 0, 240, 120);
        QCoreApplication::processEvents();
        EXPECT_EQ(loaded.Editor()->verticalScrollBar()->isVisible(), c.bar);
        // A difference here would mean the text was wrapped for a width with the bar while it
        // shows without one, or the other way round.
        EXPECT_EQ(loaded.Document()->pageSize().width(), loaded.Editor()->viewport()->width());
        EXPECT_EQ(loaded.Editor()->verticalScrollBarPolicy(), relaid.Editor()->verticalScrollBarPolicy());
        for (TRichEdit* edit : {&loaded, &relaid})
            edit->Editor()->clearFocus();  // no text cursor in the one shown last
        const QImage a = loaded.grab().toImage().convertToFormat(QImage::Format_RGB32);
        const QImage b = relaid.grab().toImage().convertToFormat(QImage::Format_RGB32);
        // Two null images compare equal, so an empty grab would otherwise pass.
        ASSERT_FALSE(a.isNull());
        EXPECT_EQ(a, b);
    }
}

// A document that the edit showed but did not make is somebody else's: a load replaces it on
// screen and leaves its text alone.
TEST(RichEdit, ALoadLeavesADocumentItDidNotMakeAsItWas)
{
    // Declared before the edit, so it is still alive when the edit is destroyed.
    QTextDocument shared;
    shared.setPlainText("kept");
    TRichEdit edit(nullptr);
    edit.SetScrollBars(RichEdit::TScrollStyle::ssVertical);
    edit.show();
    edit.Editor()->setDocument(&shared);
    edit.LoadBytes("{\\rtf1 new}");
    EXPECT_EQ(shared.toPlainText(), "kept");
    EXPECT_EQ(edit.Document()->toPlainText(), "new");
}

TEST(RichEdit, IsAComponentOfItsOwnerAndFillsItsBounds)
{
    auto* form = new Forms::TForm(nullptr);
    form->SetBounds(0, 0, 300, 200);
    auto* edit = new TRichEdit(form);
    edit->SetName("RichEditGlossary");
    edit->SetParent(form);
    edit->SetBounds(10, 20, 200, 100);
    EXPECT_EQ(edit->Owner(), form);
    EXPECT_EQ(form->FindComponent("RichEditGlossary"), edit);
    EXPECT_TRUE(edit->InheritsFrom("TWinControl"));
    EXPECT_EQ(std::string(edit->ClassInfo().Name), "TRichEdit");
    // The inner editor fills the client area without any layout being asked for.
    EXPECT_EQ(edit->Editor()->geometry(), QRect(0, 0, edit->ClientWidth(), edit->ClientHeight()));
    edit->Lines().LoadFromFile(FixturePath("formats.rtf"));
    EXPECT_EQ(edit->Editor()->parent(), edit);
    delete form;  // takes the rich edit and its documents with it
}

TEST(RichEdit, RendersTheFormattedFixture)
{
    TRichEdit edit(nullptr);
    edit.SetBounds(0, 0, 520, 330);
    edit.Lines().LoadFromFile(FixturePath("formats.rtf"));
    QImage shot = edit.grab().toImage();
    ASSERT_FALSE(shot.isNull());
    // Kept for looking at by eye; the test does not read it back.
    shot.save(QString::fromStdString((TestPaths::OutputDir() / "rich-edit-formats.png").string()));
    // The red run shows in red somewhere.
    bool red = false;
    for (int y = 0; y < shot.height() && !red; ++y)
        for (int x = 0; x < shot.width() && !red; ++x) {
            const QColor c = shot.pixelColor(x, y);
            // The margins allow for smoothed letter edges. White fails on green and blue, black on
            // red, so neither paper nor plain text can pass for the red run.
            red = c.red() > 200 && c.green() < 80 && c.blue() < 80;
        }
    EXPECT_TRUE(red);
}

}  // namespace

}  // namespace RichEditTestSource
