// The table component's memo, blob and index-list commands on tables written by python3-dbf:
// memo text in the OEM code page read back by the peer, copies between a memo field and a file
// that never damage the file they replace, blob streams, the captioned memo control over a real
// memo field, and the index list's editing grid.
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QTextCursor>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>

#include "engine/dataset/Atzmemo.h"
#include "engine/dataset/Utzfds.h"
#include "framework/runtime/files/FileModel.h"
#include "framework/visual/forms/Forms.h"
#include "framework/visual/controls/Grids.h"
#include "tests/dataset/DataSetFixture.h"

// The file's own namespace: compiled in one batch with other test files, its helpers keep
// their names.
namespace TableMemoCommandsTestSource {

namespace {

using namespace DataSetTest;
using Utzfds::TTzDbf;
using Tzcommon::String10;

std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void WriteFile(const std::string& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary) << bytes;
}

// Every byte value, over and over: a blob no text conversion may touch.
std::string BinaryBytes(std::size_t n)
{
    std::string s(n, '\0');
    for (std::size_t i = 0; i < n; ++i)
        s[i] = static_cast<char>((i * 7 + 3) % 256);
    return s;
}

std::vector<std::string> Lines(const StringLists::TStrings& list)
{
    std::vector<std::string> v;
    for (int i = 0; i < list.Count(); ++i)
        v.push_back(list[i]);
    return v;
}

class TableMemoTest : public Fixture {
protected:
    void SetUp() override
    {
        Fixture::SetUp();
        Dbf4::Set_Retry_To(0, 0);
    }
    void TearDown() override
    {
        FileModel::InjectFault(FileModel::TFault::None);
        table.Close();
        Fixture::TearDown();
    }
    // Writes the peer's table of the kind ("db3", "fp") and opens it.
    void OpenPeerTable(const std::string& kind)
    {
        RunPeerScript("memo_peer.py", {"write", path(), kind});
        table.Name = "Notes";
        table.TableLanguage = Ucommon::tlOem;
        table.SetDbfFileName(path());
        table.Open();
    }
    std::vector<std::string> PeerRead() { return RunPeerScript("memo_peer.py", {"read", path()}); }
    std::string path() { return dir / "notes.dbf"; }
    DB::TField* Notes() { return table.FieldByName("NOTES"); }
    std::vector<std::string> FilesInFolder()
    {
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(dir.path()))
            names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    TTzDbf table;
};

TEST_F(TableMemoTest, MemoTextInTheOemCodePageReadsBackTheSameInThePeer)
{
    for (const char* kind : {"db3", "fp"}) {
        SCOPED_TRACE(kind);
        OpenPeerTable(kind);
        String10 notes("NOTES");
        StringLists::TStringList lines;
        table.GetMField(notes, lines);
        EXPECT_EQ(Lines(lines), (std::vector<std::string>{"Queen angelfish", "Holacanthus ciliaris"}));
        EXPECT_EQ(table.GetMFieldType(notes), Utzfds::mtMemo);

        table.Next();  // Bass: an empty memo
        table.GetMField(notes, lines);
        EXPECT_EQ(lines.Count(), 0);

        // ANSI text in, OEM text on disk: the peer decodes it through code page 437.
        StringLists::TStringList written;
        written.Add("Caf\xE9 au lait");
        written.Add("Gr\xFC\xDF" "e vom Riff");
        table.SetMField(notes, written);
        EXPECT_EQ(table.State(), DB::dsEdit);
        table.Post();
        EXPECT_EQ(PeerRead(), (std::vector<std::string>{
                                  "Angelfish|Queen angelfish\\r\\nHolacanthus ciliaris",
                                  "Bass|Caf\xC3\xA9 au lait\\r\\nGr\xC3\xBC\xC3\x9F" "e vom Riff",
                                  "Chromis|Blue chromis",
                              }));
        table.First();
        table.Next();
        table.GetMField(notes, lines);
        EXPECT_EQ(Lines(lines), Lines(written));

        // An empty list empties the field.
        table.SetMField(notes, StringLists::TStringList());
        table.Post();
        EXPECT_TRUE(table.IsMemoEmpty(notes));
        EXPECT_EQ(table.GetMFieldType(notes), Utzfds::mtNone);
        table.Close();
    }
}

TEST_F(TableMemoTest, AWrongFieldIsReportedAndChangesNothing)
{
    OpenPeerTable("db3");
    StringLists::TStringList lines;
    lines.Add("left over");
    String10 missing("NOPE");
    table.GetMField(missing, lines);
    EXPECT_EQ(lines.Count(), 0);
    EXPECT_EQ(Tzcommon::DBFError, Tzcommon::ecInvalidParameter);
    Tzcommon::DBFError = 0;
    EXPECT_TRUE(table.IsMemoEmpty(missing));
    String10 name("NAME");
    EXPECT_EQ(table.GetMFieldType(name), Utzfds::mtNone);
    EXPECT_EQ(Tzcommon::DBFError, Tzcommon::ecInvalidParameter) << "NAME is no memo field";
    Tzcommon::DBFError = 0;
    EXPECT_EQ(table.CreateBlobStreamByName(missing, DB::bmRead), nullptr);
    EXPECT_EQ(table.State(), DB::dsBrowse);
}

TEST_F(TableMemoTest, BlobToFileAndFileToBlobCopyEveryByteInBlocks)
{
    OpenPeerTable("fp");
    const std::string big = BinaryBytes(2500), small = BinaryBytes(1024);
    WriteFile(dir / "big.bin", big);
    WriteFile(dir / "small.bin", small);

    // 2,500 bytes: three blocks and a last short one.
    EXPECT_EQ(table.FileToBlob(dir / "big.bin", "NOTES"), 2500);
    EXPECT_EQ(table.State(), DB::dsEdit);
    table.Post();
    EXPECT_EQ(table.BlobToFile("NOTES", dir / "big.out"), 2500);
    EXPECT_EQ(ReadFile(dir / "big.out"), big);

    // Exactly one block; an existing target is replaced.
    table.Next();
    EXPECT_EQ(table.FileToBlob("  " + (dir / "small.bin") + "  ", "NOTES"), 1024);
    table.Post();
    EXPECT_EQ(table.BlobToFile("NOTES", dir / "big.out"), 1024);
    EXPECT_EQ(ReadFile(dir / "big.out"), small);

    // A memo the peer wrote, and an empty field (an empty file).
    table.Next();
    EXPECT_EQ(table.BlobToFile("NOTES", dir / "chromis.txt"), 12);
    EXPECT_EQ(ReadFile(dir / "chromis.txt"), "Blue chromis");
    table.First();
    Tzcommon::String10 notes("NOTES");
    table.ClearMemoField(notes);
    table.Post();
    EXPECT_EQ(table.BlobToFile("NOTES", dir / "empty.out"), 0);
    EXPECT_TRUE(std::filesystem::exists(dir / "empty.out"));
    EXPECT_EQ(ReadFile(dir / "empty.out"), "");
    EXPECT_EQ(Tzcommon::DBFError, 0);
}

TEST_F(TableMemoTest, FailedCopiesLeaveTheFileAndTheFieldAsTheyWere)
{
    OpenPeerTable("fp");
    const std::string precious = "keep me";
    WriteFile(dir / "target.txt", precious);
    const std::vector<std::string> before = FilesInFolder();

    // A wrong field name: the target is not created, emptied or replaced.
    EXPECT_EQ(table.BlobToFile("NOPE", dir / "target.txt"), 0);
    EXPECT_EQ(Tzcommon::DBFError, Tzcommon::ecInvalidParameter);
    EXPECT_EQ(ReadFile(dir / "target.txt"), precious);
    EXPECT_EQ(table.BlobToFile("NAME", dir / "target.txt"), 0) << "not a memo field";
    EXPECT_EQ(ReadFile(dir / "target.txt"), precious);
    EXPECT_EQ(table.FileToBlob(dir / "target.txt", "NOPE"), 0);
    EXPECT_EQ(table.State(), DB::dsBrowse);

    // A missing source file: its result, and the field keeps its memo.
    Tzcommon::DBFError = 0;
    EXPECT_EQ(table.FileToBlob(dir / "absent.bin", "NOTES"), 0);
    EXPECT_EQ(Tzcommon::DBFError, FileModel::ioFileNotFound);
    EXPECT_EQ(table.State(), DB::dsBrowse);
    EXPECT_EQ(Notes()->AsString(), "Queen angelfish\r\nHolacanthus ciliaris");

    // The disk fills after 1,000 bytes: 101, the bytes that got written, the old file whole
    // and no half-written file left behind.
    Tzcommon::DBFError = 0;
    const std::string big = BinaryBytes(2500);
    WriteFile(dir / "big.bin", big);
    ASSERT_EQ(table.FileToBlob(dir / "big.bin", "NOTES"), 2500);
    table.Post();
    FileModel::InjectFault(FileModel::TFault::ShortWrite, 1000);
    EXPECT_EQ(table.BlobToFile("NOTES", dir / "target.txt"), 1000);
    FileModel::InjectFault(FileModel::TFault::None);
    EXPECT_EQ(Tzcommon::DBFError, FileModel::ioWriteError);
    EXPECT_NE(Tzcommon::ErrorMessage.find("BlobToFile(NOTES,"), std::string::npos) << Tzcommon::ErrorMessage;
    EXPECT_EQ(ReadFile(dir / "target.txt"), precious);
    std::vector<std::string> expected = before;
    expected.push_back("big.bin");
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(FilesInFolder(), expected);
}

TEST_F(TableMemoTest, BlobStreamsReadWriteAndEmptyTheField)
{
    OpenPeerTable("fp");
    // A read stream reads the memo and never changes the field.
    {
        auto s = table.CreateBlobStream(Notes(), DB::bmRead);
        EXPECT_EQ(s->ReadAll(), "Queen angelfish\r\nHolacanthus ciliaris");
    }
    EXPECT_EQ(table.State(), DB::dsBrowse);
    EXPECT_FALSE(table.Modified());

    // A write stream freed without a write empties the field and leaves the dataset editing.
    table.Edit();
    {
        auto s = table.CreateBlobStream(Notes(), DB::bmWrite);
    }
    EXPECT_EQ(table.State(), DB::dsEdit);
    EXPECT_EQ(Notes()->AsString(), "");
    table.Post();
    String10 notes("NOTES");
    EXPECT_TRUE(table.IsMemoEmpty(notes));
    EXPECT_EQ(table.GetMFieldType(notes), Utzfds::mtNone);

    // Written text goes to the peer in OEM.
    table.Next();
    table.Edit();
    Notes()->SetAsString("Sea bass, \xE9t\xE9");
    table.Post();
    EXPECT_EQ(PeerRead(), (std::vector<std::string>{"Angelfish|", "Bass|Sea bass, \xC3\xA9t\xC3\xA9",
                                                    "Chromis|Blue chromis"}));

    // Write modes want editing; a field of another kind is no blob.
    EXPECT_THROW(table.CreateBlobStream(Notes(), DB::bmWrite), DB::EDatabaseError);
    EXPECT_THROW(table.CreateBlobStream(table.FieldByName("NAME"), DB::bmRead), Utzfds::EInvalidCast);
}

TEST_F(TableMemoTest, TheCaptionedMemoShowsAndWritesAMemoFieldThePeerReadsBack)
{
    OpenPeerTable("fp");
    auto form = std::make_unique<Forms::TForm>(nullptr);
    form->SetBounds(0, 0, 360, 200);
    DB::TDataSource source;
    source.SetDataSet(&table);
    auto* memo = new Atzmemo::TTzMemo(form.get());
    memo->SetName("NotesMemo");
    memo->SetParent(form.get());
    memo->SetBounds(100, 30, 240, 140);
    memo->SetDataSource(&source);
    memo->SetDataField("NOTES");
    memo->SetCaption("Notes");
    form->Show();
    QApplication::processEvents();
    EXPECT_EQ(memo->Editor()->toPlainText().toStdString(), "Queen angelfish\nHolacanthus ciliaris");

    // A key starts editing; the text goes back with CR LF line ends when the record is posted.
    memo->Editor()->moveCursor(QTextCursor::End);
    for (const QString& key : {QString("\r"), QString("R"), QString("e"), QString("e"), QString("f")}) {
        const Qt::Key code = key == "\r" ? Qt::Key_Return : static_cast<Qt::Key>(key.toUpper().at(0).unicode());
        QKeyEvent press(QEvent::KeyPress, code, Qt::NoModifier, key);
        QApplication::sendEvent(memo->Editor(), &press);
    }
    EXPECT_EQ(table.State(), DB::dsEdit);
    table.Post();
    QApplication::processEvents();
    const QString png = QString::fromStdString((TestPaths::OutputDir() / "tzmemo-table.png").string());
    EXPECT_TRUE(form->grab().save(png));
    memo->SetDataSource(nullptr);
    EXPECT_EQ(PeerRead()[0], "Angelfish|Queen angelfish\\r\\nHolacanthus ciliaris\\r\\nReef");
}

TEST_F(TableMemoTest, IndexListEditingRoundTrips)
{
    OpenPeerTable("db3");
    const std::vector<std::string> list = {"ID,F,F,UPPER(NAME)", "", "BYQTY,T,F,STR(LEN(NAME),5)+NAME", "NAME>\"B\""};
    for (const std::string& line : list)
        table.IndexList().Add(line);
    auto form = std::make_unique<Forms::TForm>(nullptr);
    Grids::TStringGrid& grid = *new Grids::TStringGrid(form.get());
    grid.SetColCount(2);
    grid.SetRowCount(2);
    table.IndexListToGrid(grid);
    EXPECT_EQ(grid.RowCount(), 1 + 3 * 2);
    const std::vector<std::string> cells = {"ID,F,F", "UPPER(NAME)", "", "BYQTY,T,F", "STR(LEN(NAME),5)+NAME",
                                            "NAME>\"B\""};
    for (int r = 1; r < grid.RowCount(); ++r)
        EXPECT_EQ(grid.Cells(1, r), cells[static_cast<std::size_t>(r - 1)]) << "row " << r;

    grid.SetCells(1, 5, "NAME");
    table.IndexGridToList(grid);
    EXPECT_EQ(Lines(table.IndexList()),
              (std::vector<std::string>{"ID,F,F,UPPER(NAME)", "", "BYQTY,T,F,NAME", "NAME>\"B\""}));
    table.ClearIndexList();
    EXPECT_EQ(table.IndexList().Count(), 0);
}

TEST(IndexItems, TextsAndItems)
{
    struct Case {
        const char* text;
        int number;
        const char* name;
        const char* expr;
    };
    const Case cases[] = {
        {"3,Name,UPPER(NAME)", 3, "Name", "UPPER(NAME)"},
        {"UPPER(NAME)", 0, "", "UPPER(NAME)"},                   // no comma: all expression
        {"12,Tag,STR(QTY,5)+NAME", 12, "Tag", "STR(QTY,5)+NAME"},  // commas in the expression stay
        {"7,UPPER(NAME)", 7, "", "UPPER(NAME)"},
        {",x,y", 0, "", ",x,y"},                                  // a leading comma starts no part
        {" 4 ,Tag,KEY", 4, "Tag", "KEY"},
        {"", 0, "", ""},
    };
    for (const Case& c : cases) {
        const Utzfds::TIndexItem item = Utzfds::Str2IndexItem(c.text);
        EXPECT_EQ(item.Number, c.number) << c.text;
        EXPECT_EQ(item.Text, c.name) << c.text;
        EXPECT_EQ(item.Expr.str(), c.expr) << c.text;
    }
    EXPECT_THROW(Utzfds::Str2IndexItem("x,Tag,KEY"), Exceptions::EConvertError);
    EXPECT_THROW(Utzfds::Str2IndexItem("300,Tag,KEY"), Exceptions::EConvertError);
    EXPECT_EQ(Utzfds::Str2IndexItem("1,T," + std::string(150, 'K')).Expr.str(), std::string(100, 'K'));

    Utzfds::TIndexItem item;
    item.Number = 4;
    item.Text = "  Tag ";
    item.Expr = Strings::ShortString<100>(" UPPER(NAME) ");
    EXPECT_EQ(Utzfds::IndexItem2Str(item), "4,Tag,UPPER(NAME)");
    const Utzfds::TIndexItem back = Utzfds::Str2IndexItem(Utzfds::IndexItem2Str(item));
    EXPECT_EQ(back.Number, 4);
    EXPECT_EQ(back.Text, "Tag");
    EXPECT_EQ(back.Expr.str(), "UPPER(NAME)");
}

}  // namespace

namespace {

TEST_F(TableMemoTest, BlobCommandsReadInPiecesAndWriteThroughADescriptor)
{
    OpenPeerTable("fp");
    String10 notes("NOTES");
    char piece[6] = {};
    EXPECT_EQ(table.GetBlobField(notes, piece, 5), 5);
    EXPECT_STREQ(piece, "Queen");
    EXPECT_EQ(table.GetBlobNext(piece, 5), 5);
    EXPECT_STREQ(piece, " ange");
    table._DestroyBlobDescriptor();
    EXPECT_EQ(table.State(), DB::dsBrowse) << "a read descriptor changes nothing";

    const std::string bytes = BinaryBytes(300);
    table.SetBlobField(notes, bytes.data(), static_cast<uint16_t>(bytes.size()));
    EXPECT_EQ(table.State(), DB::dsEdit);
    table.Post();
    EXPECT_EQ(table.CreateBlobStream(Notes(), DB::bmRead)->ReadAll(), bytes);

    // A write descriptor gives the field its new memo; closing it completes the memo.
    table.Next();
    table._CreateBlobDescriptor(notes, Tzcommon::TTzStreamMode::smWrite);
    EXPECT_EQ(table.State(), DB::dsEdit);
    Memo::TMemoFile* memo = Memo::MemoFileOfArea(table.WorkAreaNo());
    ASSERT_NE(memo, nullptr);
    char text[] = "Striped bass";
    EXPECT_EQ(Memo::WriteBlobStream(*memo, text, 12), 12);
    table._DestroyBlobDescriptor();
    table.Post();
    EXPECT_EQ(PeerRead()[1], "Bass|Striped bass");
    EXPECT_EQ(Tzcommon::DBFError, 0);
}

TEST_F(TableMemoTest, DelimitedCopiesKeepTheRecordAndImportsCount)
{
    OpenPeerTable("db3");
    table.Next();
    EXPECT_EQ(table.CopyToDelimited(dir / "notes.txt"), 3);
    EXPECT_EQ(table.FieldByName("NAME")->AsString(), "Bass");
    EXPECT_EQ(table.CopyToDelimitedWithList(dir / "list.txt"), 3);
    EXPECT_EQ(table.FieldByName("NAME")->AsString(), "Bass");
    table.Close();
    table.SetExclusive(true);
    table.Open();
    table.ShowProgress = false;
    EXPECT_EQ(table.AppendFromDelimited(dir / "notes.txt"), 3);
    EXPECT_EQ(table.RecCount(), 6);
}

}  // namespace

namespace {

TEST_F(TableMemoTest, CancelledMemoWritesLeaveTheStoredMemoWhole)
{
    // dBASE IV reuses freed memo blocks: after a cancelled write stream or a cancelled clear,
    // the memo the record on disk names is still whole when other memos are written.
    const uint8_t previous = Memo::SetDefaultMemoType(Memo::MemoDbase4);
    table.Name = "Notes";
    table.DbfFields().Add("NAME,C,12,0");
    table.DbfFields().Add("NOTES,M,10,0");
    table.SetDbfFileName(dir / "fourth.dbf");
    table.Open();
    Memo::SetDefaultMemoType(previous);
    const std::string first(600, 'a'), second(600, 'b');
    table.Append();
    table.FieldByName("NAME")->SetAsString("Angelfish");
    Notes()->SetAsString(first);
    table.Post();

    table.Edit();
    {
        auto s = table.CreateBlobStream(Notes(), DB::bmWrite);
        s->WriteBuffer("new", 3);
    }
    table.Cancel();
    String10 field("NOTES");
    table.ClearMemoField(field);
    EXPECT_EQ(table.State(), DB::dsEdit);
    table.Cancel();
    // A memo of known size takes freed blocks first.
    table.Append();
    table.FieldByName("NAME")->SetAsString("Bass");
    table.Post();
    String10 notes("NOTES");
    StringLists::TStringList lines;
    lines.Add(second);
    table.SetMField(notes, lines);
    table.Post();

    table.First();
    EXPECT_EQ(Notes()->AsString(), first);
    table.Next();
    EXPECT_EQ(Notes()->AsString(), second);

    // Packing keeps both memos and the dataset's record.
    table.SetExclusive(true);
    table.Next();
    table.PackMemoFile();
    EXPECT_EQ(Tzcommon::DBFError, 0);
    EXPECT_EQ(table.FieldByName("NAME")->AsString(), "Bass");
    EXPECT_EQ(Notes()->AsString(), second);
    table.First();
    EXPECT_EQ(Notes()->AsString(), first);
}

}  // namespace

namespace {

TEST_F(TableMemoTest, MakeIndexKeepsTheRecordAndTheOrderCommandsFollowIt)
{
    OpenPeerTable("db3");
    table.SetExclusive(true);
    table.Next();
    std::vector<std::string> events;
    table.OnBeforeMakeIndex = [&](const std::string&, bool&) { events.push_back("before"); };
    table.OnAfterMakeIndex = [&](const std::string&) { events.push_back("after"); };
    std::vector<Tzndx::TTagInfo> tags(2);
    tags[0].TagName = Strings::ShortString<10>("BYNAME");
    tags[0].KeyExpr = Strings::ShortString<220>("UPPER(NAME)");
    tags[0].Descending = true;
    EXPECT_TRUE(table.MakeIndex(tags, dir / "names.mdx"));
    EXPECT_EQ(events, (std::vector<std::string>{"before", "after"}));
    EXPECT_EQ(table.FieldByName("NAME")->AsString(), "Bass");
    EXPECT_EQ(table.TagCount(), 0) << "MakeIndex does not open the file";

    EXPECT_TRUE(table.SetIndexTo(dir / "names.mdx"));
    EXPECT_EQ(table.TagCount(), 1);
    table.SetOrderTo(1);
    EXPECT_EQ(table.CurrentOrder(), 1);
    EXPECT_EQ(table.CurrentTag().str(), "BYNAME");
    table.First();
    EXPECT_EQ(table.FieldByName("NAME")->AsString(), "Chromis") << "descending order";
    StringLists::TStringList info;
    table.IndexInfo(info);
    ASSERT_EQ(info.Count(), 2);
    EXPECT_EQ(info[0], "BYNAME,T,F,UPPER(NAME)");

    // Cancelled by the event: nothing built.
    table.OnBeforeMakeIndex = [](const std::string&, bool& canMake) { canMake = false; };
    EXPECT_FALSE(table.MakeIndex(tags, dir / "other.mdx"));
    EXPECT_FALSE(std::filesystem::exists(dir / "other.mdx"));
}

}  // namespace

}  // namespace TableMemoCommandsTestSource
