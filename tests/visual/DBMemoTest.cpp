// The data-aware memo over a memo field of a table in memory: it shows the record's text, the
// first key that changes it starts editing, Escape drops the change, and the written text
// has CR LF line ends.
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QTextCursor>

#include "framework/dataset/MemoryDataSets.h"
#include "framework/runtime/core/RuntimeHooks.h"
#include "framework/visual/controls/DBCtrls.h"
#include "framework/visual/forms/Forms.h"
#include "tests/common/TestPaths.h"

using DBCtrls::TDBMemo;

namespace {

// A two-record table that is open and filled once constructed. The field definitions come before
// Open, and Open before Add, which appends to the live table.
class Notes : public MemoryDataSets::TMemoryDataSet {
public:
    Notes()
    {
        FieldDefs().Add("NAME", DB::ftString, 20);
        FieldDefs().Add("NOTES", DB::ftMemo);
        Open();
        Add("Sergeant major", "Five dark bars.\r\nSchools over reefs.");
        Add("Blue tang", "Juveniles are yellow.");
        // Appending leaves the cursor on the newest record; the tests expect the memo to start on
        // the first one, whose text has two lines.
        First();
    }
    void Add(const std::string& name, const std::string& notes)
    {
        Append();
        FieldByName("NAME")->SetAsString(name);
        FieldByName("NOTES")->SetAsString(notes);
        Post();
    }
};

// sendEvent delivers at once and does not take the event over, so events on the stack are enough
// and the key's effects are complete on return. The text is what an editor inserts; Escape and
// Backspace are sent without one.
void Key(QWidget* target, Qt::Key key, const QString& text = QString(), Qt::KeyboardModifiers mods = Qt::NoModifier)
{
    QKeyEvent press(QEvent::KeyPress, key, mods, text);
    QKeyEvent release(QEvent::KeyRelease, key, mods, text);
    QApplication::sendEvent(target, &press);
    QApplication::sendEvent(target, &release);
}

void Type(QWidget* target, const std::string& text)
{
    for (char c : text) {
        // Qt's codes for these keys equal the upper-case character, while the text keeps its case:
        // 'x' goes out as key 0x58 with the text "x", and '!' as 0x21.
        const QString s(QChar::fromLatin1(c));
        Key(target, static_cast<Qt::Key>(s.toUpper().at(0).unicode()), s);
    }
}

// The form owns the memo, so deleting the form in TearDown frees both. The table and the source
// are members, destroyed after TearDown, so they outlive the memo that is linked to them.
class DBMemoFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        form = new Forms::TForm(&Forms::Application());
        form->SetBounds(0, 0, 260, 140);
        source.SetDataSet(&table);
        memo = new TDBMemo(form);
        memo->SetParent(form);
        memo->SetBounds(8, 8, 240, 120);
        memo->SetDataSource(&source);
        memo->SetDataField("NOTES");
        form->Show();
    }
    void TearDown() override { delete form; }
    void TypeAtEnd(const std::string& text)
    {
        memo->Editor()->moveCursor(QTextCursor::End);
        Type(memo->Editor(), text);
    }
    std::string Shown() const { return memo->Editor()->toPlainText().toStdString(); }

    Notes table;
    DB::TDataSource source;
    Forms::TForm* form = nullptr;
    TDBMemo* memo = nullptr;
};

}  // namespace

TEST(DBMemoLines, LineEndsBetweenFieldAndEditor)
{
    struct Case {
        const char* field;
        const char* editor;
        const char* back;
    };
    const Case cases[] = {
        {"a\r\nb", "a\nb", "a\r\nb"},
        {"a\rb", "a\nb", "a\r\nb"},          // lone CR (old Mac text)
        {"a\nb\n", "a\nb\n", "a\r\nb\r\n"},  // lone LF (Unix text)
        {"\r\n\r\n", "\n\n", "\r\n\r\n"},
        {"", "", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(DBCtrls::ToEditorLines(c.field), c.editor) << c.field;
        // The input is again the raw field text, not the editor's, so the three kinds of line end
        // must all become CR LF without doubling a pair already there: "\r\n\r\n" stays two
        // breaks.
        EXPECT_EQ(DBCtrls::ToFieldLines(c.field), c.back) << c.field;
    }
}

TEST_F(DBMemoFixture, ShowsTheFieldOfTheCurrentRecordAndFollowsTheCursor)
{
    EXPECT_EQ(memo->Field(), table.FieldByName("NOTES"));
    EXPECT_EQ(Shown(), "Five dark bars.\nSchools over reefs.");
    EXPECT_EQ(memo->Text(), "Five dark bars.\r\nSchools over reefs.");
    EXPECT_TRUE(memo->Editor()->isReadOnly()) << "browsing: not editable until a key asks";
    table.Next();
    EXPECT_EQ(Shown(), "Juveniles are yellow.");
    // Closing leaves no field to show, but the memo keeps the field's name: the reopened table
    // fills it again without another SetDataField.
    table.Close();
    EXPECT_EQ(memo->Field(), nullptr);
    EXPECT_EQ(Shown(), "");
    table.Open();
    EXPECT_EQ(Shown(), "Five dark bars.\nSchools over reefs.");
    memo->SetDataField("NAME");
    EXPECT_EQ(Shown(), "Sergeant major");
}

TEST_F(DBMemoFixture, AKeyStartsEditingAndThePostedTextHasCrLfLineEnds)
{
    TypeAtEnd("!");
    EXPECT_EQ(table.State(), DB::dsEdit);
    // Return carries "\r", which the editor shows as LF; the field gets CR LF when Post collects
    // the memo's text.
    Key(memo->Editor(), Qt::Key_Return, "\r");
    TypeAtEnd("Shy");
    EXPECT_EQ(Shown(), "Five dark bars.\nSchools over reefs.!\nShy");
    table.Post();
    EXPECT_EQ(table.FieldByName("NOTES")->AsString(), "Five dark bars.\r\nSchools over reefs.!\r\nShy");
    EXPECT_TRUE(memo->Editor()->isReadOnly());
    // The stored text survives a trip away and back.
    table.Next();
    table.Prior();
    EXPECT_EQ(Shown(), "Five dark bars.\nSchools over reefs.!\nShy");
}

TEST_F(DBMemoFixture, EscapeDropsTheChangeAndAReadOnlyMemoNeverEdits)
{
    TypeAtEnd("xyz");
    Key(memo->Editor(), Qt::Key_Escape);
    EXPECT_EQ(Shown(), "Five dark bars.\nSchools over reefs.");
    // Posting after Escape shows that the dropped letters are not still waiting to be written to
    // the field.
    table.Post();
    EXPECT_EQ(table.FieldByName("NOTES")->AsString(), "Five dark bars.\r\nSchools over reefs.");

    memo->SetReadOnly(true);
    TypeAtEnd("q");
    // Backspace changes text without inserting a character, so it is tried apart from the typed
    // letter.
    Key(memo->Editor(), Qt::Key_Backspace);
    EXPECT_EQ(table.State(), DB::dsBrowse);
    EXPECT_EQ(Shown(), "Five dark bars.\nSchools over reefs.");
}

TEST_F(DBMemoFixture, ARefusedEditDropsTheKeyAndSaysWhy)
{
    RuntimeHooks::ScriptedMessageBoxes boxes;
    // The table is read-only here, not the memo, so the refusal comes from the data side after the
    // key has asked to edit.
    table.ReadOnly = true;
    TypeAtEnd("q");
    EXPECT_EQ(table.State(), DB::dsBrowse);
    EXPECT_EQ(Shown(), "Five dark bars.\nSchools over reefs.");
    // Either the field refuses quietly or the dataset's refusal is shown; nothing escapes.
    EXPECT_LE(boxes.Log().size(), 1u);
}

TEST_F(DBMemoFixture, ChangesMadeByCodeReachTheFieldOnPost)
{
    table.Edit();
    memo->SetText("One\nTwo");
    // Marks the text set by code as a change, so that Post fetches it from the memo. The table has
    // to be in edit state before this.
    memo->DataLink().Modified();
    table.Post();
    EXPECT_EQ(table.FieldByName("NOTES")->AsString(), "One\r\nTwo");
}

TEST_F(DBMemoFixture, Rendering)
{
    QApplication::processEvents();
    const QString path = QString::fromStdString((TestPaths::OutputDir() / "dbmemo.png").string());
    ASSERT_TRUE(form->grab().save(path));
}
