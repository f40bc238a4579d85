// The file operation component in temporary trees: the lists it builds from plain and paired
// lines, copies, moves, renames and deletes with their questions, progress and failures, and
// deletes that go to a private freedesktop Trash (HOME and XDG_DATA_HOME point into the test's
// folder, never at the user's own Trash).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <deque>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <system_error>
#include <vector>

#include "components/kitComponents/kitComponents_FileOperation.h"
#include "components/kitComponents/kitComponents_Trash.h"
#include "framework/runtime/core/RuntimeHooks.h"
#include "framework/visual/forms/ProgressDialog.h"
#include "tests/common/ScopedEnv.h"
#include "tests/common/TestCommands.h"
#include "tests/common/TestPaths.h"

// The file's own namespace: compiled in one batch with other test files, its helpers keep
// their names.
namespace kitFileOperationTestSource {

namespace {

using namespace kitComponents;
namespace fs = std::filesystem;
using TestEnv::ScopedEnv;
namespace rh = RuntimeHooks;

// A file that is missing or cannot be opened reads as "", because the stream then yields no
// characters. Comparing against a non-empty text therefore also proves that the file is there,
// while an expected "" does not tell an empty file from an absent one.
std::string ReadAll(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Makes the folders above the file first, so a test can name a deep path in one call. Writing
// truncates, which lets a loop put the same start content back before each of its cases.
void WriteAll(const fs::path& p, const std::string& text)
{
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary | std::ios::trunc) << text;
}

// Records what the progress windows were shown; cancels at the given update (0: never).
struct ProgressLog {
    // One call of the progress window, in the order of arrival. Done and Total are kept as the
    // operation passed them, so tests can check that both are in the same unit and that Done never
    // passes Total.
    struct Update {
        uint64_t Done, Total;
        std::string Item;
    };
    std::vector<std::string> Titles;
    std::vector<Update> Updates;
    // Counted from 1 over the whole log, not per window, because all windows of a test write to
    // the same ProgressLog.
    size_t CancelAt = 0;
};

// Stands in for the visible window. The operation receives it as a unique_ptr and may destroy it
// when it is done, so the records go to the fixture's ProgressLog, held by reference, which is
// still there when the test looks at it.
class RecordingProgress : public ProgressDialog::TProgress {
public:
    explicit RecordingProgress(ProgressLog& log) : log_(log) {}
    bool Update(uint64_t done, uint64_t total, const std::string& item) override
    {
        // Recorded before the answer is worked out, so the size already counts this call. With
        // CancelAt 3 the calls see sizes 1, 2 and 3 and answer true, true, false; later calls
        // answer false as well.
        log_.Updates.push_back({done, total, item});
        return log_.CancelAt == 0 || log_.Updates.size() < log_.CancelAt;
    }

private:
    ProgressLog& log_;
};

// Holds one operation, a scratch folder and two recorders: progress_ for the windows and errors_
// for the texts given to OnError. A test sets the lines, DestFolder and Options, runs an
// operation, then compares the disk, the recorders and LastResult. Options and DestFolder persist
// between runs in a test, so a later step either sets them again or builds on them with |=.
class FileOperation : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The progress source is global to the process and this one captures the fixture, so the
        // earlier source is kept for TearDown to put back. Left in place, it would point to a
        // destroyed fixture when the next test opens a window.
        previous_ = ProgressDialog::SetProgressSource([this](const std::string& title) {
            progress_.Titles.push_back(title);
            return std::make_unique<RecordingProgress>(progress_);
        });
        // Records the text and leaves the bool argument as it came, so the operation goes on to
        // its own error handling, such as the box, after the handler returns.
        op_.OnError = [this](Classes::TObject*, const std::string& text, bool&) { errors_.push_back(text); };
    }
    void TearDown() override { ProgressDialog::SetProgressSource(previous_); }

    fs::path Path(const std::string& name) const { return dir_.path() / name; }
    // Replaces the whole list. Without the Clear, the lines of an earlier case would be carried
    // out again with the new ones.
    void SetLines(const std::vector<std::string>& lines)
    {
        op_.FileList().Clear();
        for (const std::string& line : lines)
            op_.FileList().Add(line);
    }
    // Temporary copies left beside targets.
    size_t Leftovers(const fs::path& folder) const
    {
        // Looks at the folder's direct entries and not below them, so tests ask about each folder
        // that could hold a copy. The comparison adds 1 for a name holding ".part-" and 0 for
        // others. The folder must exist, since directory_iterator throws otherwise.
        size_t n = 0;
        for (const auto& e : fs::directory_iterator(folder))
            n += e.path().filename().string().find(".part-") != std::string::npos;
        return n;
    }

    // Declared first, so it is built before and destroyed after the other members. Derived
    // fixtures rely on this too: their environment members take paths from dir_ while they are
    // being built.
    TestPaths::ScratchDir dir_{"fileop"};
    TkitFileOperation op_{nullptr};
    ProgressLog progress_;
    std::vector<std::string> errors_;
    ProgressDialog::TProgressSource previous_;
};

// ---- the lists handed to the operation ----

struct ListCase {
    // Lines and DestFolder go in, Sources and Targets are what BuildLists must give. Targets has
    // two shapes: the destination folder alone when the lines are plain, or one target for each
    // source, at the same index, when they are pairs.
    const char* Name;
    std::vector<std::string> Lines;
    std::string DestFolder;
    std::vector<std::string> Sources;
    std::vector<std::string> Targets;
    TkitFileOperationType Op = fotCopy;
};

TEST_F(FileOperation, BuildsSourceAndTargetListsFromPlainAndPairedLines)
{
    // Guards against a list format that uses a control character such as 0x07 as its separator:
    // with one, "x\ay.txt" would fall apart into two names.
    const std::string bel = "x\ay.txt";  // 0x07 is a legal character of a Linux name
    // In "/in/a.txt=*.bak" the star stands for the source's name without its extension, so the
    // target is "a.bak" under "/out". A folder target such as "o/" is completed at once for a
    // plain source ("/out/o/a.txt") but stays "/out/o/" for a mask source, as the matching names
    // are not known yet. The expected splits assume that no "/in" entry exists on the machine.
    const std::vector<ListCase> cases = {
        {"plain lines go to the one folder", {"a.txt", "b.txt"}, "/out", {"a.txt", "b.txt"}, {"/out"}},
        {"empty plain lines are skipped", {"a.txt", "", "b.txt", ""}, "/out", {"a.txt", "b.txt"}, {"/out"}},
        {"a mask target takes the source's name", {"/in/a.txt=*.bak"}, "/out", {"/in/a.txt"}, {"/out/a.bak"}},
        {"an absolute target ignores the folder", {"/in/a.txt=/e/x.txt"}, "/out", {"/in/a.txt"}, {"/e/x.txt"}},
        {"one pair makes every line a pair",
         {"/in/a.txt=*.bak", "/in/c.txt"},
         "/out",
         {"/in/a.txt", "/in/c.txt"},
         {"/out/a.bak", "/out/c.txt"}},
        {"an empty line is skipped in both lists",
         {"/in/a.txt=first.txt", "", "/in/b.txt=second.txt"},
         "/out",
         {"/in/a.txt", "/in/b.txt"},
         {"/out/first.txt", "/out/second.txt"}},
        {"a name holding 0x07 stays one name", {"/in/" + bel, "/in/b.txt"}, "/out", {"/in/" + bel, "/in/b.txt"}, {"/out"}},
        {"a paired name holding 0x07 stays one name", {"/in/" + bel + "=*.bak"}, "/out", {"/in/" + bel}, {"/out/x\ay.bak"}},
        {"a mask's target is left to each match", {"/in/x.*=o/", "/in/a.txt=o/"}, "/out", {"/in/x.*", "/in/a.txt"},
         {"/out/o/", "/out/o/a.txt"}},
        {"a mask's wildcard target too", {"/in/x.*=*.bak"}, "/out", {"/in/x.*"}, {"/out/*.bak"}},
        {"a delete takes every line whole",
         {"/in/photo=1.jpg", "/in/other.txt"},
         "",
         {"/in/photo=1.jpg", "/in/other.txt"},
         {""},
         fotDelete},
        {"a rename reads pairs", {"/in/a.txt=b.txt"}, "/in", {"/in/a.txt"}, {"/in/b.txt"}, fotRename},
    };
    for (const ListCase& c : cases) {
        SCOPED_TRACE(c.Name);
        SetLines(c.Lines);
        op_.DestFolder = c.DestFolder;
        op_.Operation = c.Op;
        // New vectors for each case, so an expected list cannot be met by what an earlier call
        // left in them.
        std::vector<std::string> sources, targets;
        op_.BuildLists(sources, targets);
        EXPECT_EQ(sources, c.Sources);
        EXPECT_EQ(targets, c.Targets);
        // Works out from the expected targets whether the lines count as pairs. {"/out"} with
        // DestFolder "/out" gives false, {"/out/a.bak"} gives true by its text, and two targets
        // give true by their number. The delete case has the target "" and the folder "", so it
        // gives false although its line holds "=".
        EXPECT_EQ(op_.PairsMode(), c.Targets.size() != 1 || c.Targets[0] != c.DestFolder);
    }
}

// A line that names an entry as it stands is that entry, "=" and all; only a line that names
// nothing is split, at the first "=" whose left part names an entry.
TEST_F(FileOperation, ALineNamingAnEntryIsThatEntryAndOnlyOthersArePairs)
{
    WriteAll(Path("in/a=b.txt"), "equals");
    WriteAll(Path("in/c.txt"), "C");
    const std::string in = Path("in").string(), out = Path("out").string();
    // For "in/a=b.txt=<out>/x.txt" the first "=" would leave "in/a", which is not there, while the
    // second leaves "in/a=b.txt", which is, so the split falls there. "in/none=x=y.txt" has no
    // part that exists and falls back to its first "=", giving the source "in/none" and the target
    // "x=y.txt".
    const std::vector<ListCase> cases = {
        {"an entry with \"=\" in its name", {in + "/a=b.txt"}, out, {in + "/a=b.txt"}, {out}},
        {"beside a pair it goes to the folder",
         {in + "/a=b.txt", in + "/c.txt=renamed.txt"},
         out,
         {in + "/a=b.txt", in + "/c.txt"},
         {out + "/a=b.txt", out + "/renamed.txt"}},
        {"split where the source is there", {in + "/a=b.txt=" + out + "/x.txt"}, out, {in + "/a=b.txt"}, {out + "/x.txt"}},
        {"a line naming nothing splits at its first \"=\"", {in + "/none=x=y.txt"}, out, {in + "/none"}, {out + "/x=y.txt"}},
    };
    // BuildLists leaves the disk as it is, so the same two files serve both operations and every
    // case, and are still in place for the real copy below.
    for (TkitFileOperationType op : {fotCopy, fotMove}) {
        op_.Operation = op;
        for (const ListCase& c : cases) {
            SCOPED_TRACE(c.Name);
            SetLines(c.Lines);
            op_.DestFolder = c.DestFolder;
            std::vector<std::string> sources, targets;
            op_.BuildLists(sources, targets);
            EXPECT_EQ(sources, c.Sources);
            EXPECT_EQ(targets, c.Targets);
        }
    }

    // And the operations do so.
    op_.Options = kitFileOperationFlag(fofNoConfirmation) | kitFileOperationFlag(fofSilent) |
                  kitFileOperationFlag(fofNoErrorUI);
    op_.DestFolder = out;
    // The second line is a pair, which puts the whole list into pairs mode. The first line must
    // then get a target of its own, "out/a=b.txt", made from its full name.
    SetLines({in + "/a=b.txt", in + "/c.txt=renamed.txt"});
    ASSERT_TRUE(op_.Copy()) << op_.LastErrorMessage();
    EXPECT_EQ(ReadAll(Path("out/a=b.txt")), "equals");
    EXPECT_EQ(ReadAll(Path("out/renamed.txt")), "C");
    // Alone in the list the same line is plain, so this run goes through the single folder target
    // and not through pairs.
    SetLines({in + "/a=b.txt"});
    op_.DestFolder = Path("moved").string();
    ASSERT_TRUE(op_.Move()) << op_.LastErrorMessage();
    EXPECT_EQ(ReadAll(Path("moved/a=b.txt")), "equals");
    EXPECT_FALSE(fs::exists(Path("in/a=b.txt")));
}

// A pair that reads two ways is refused before anything is done: taking the first split
// ("in/a" to "b=<out>/x") would move the folder into a tree made of the other reading's names.
TEST_F(FileOperation, APairThatReadsTwoWaysIsRefusedAndNothingMoves)
{
    // Both "in/a" and "in/a=b" exist as folders, which is what makes the lines below ambiguous.
    // With one of them gone, each line would have a single reading and be carried out.
    WriteAll(Path("in/a/one.txt"), "in a");
    WriteAll(Path("in/a=b/two.txt"), "in a=b");
    WriteAll(Path("in/c.txt"), "C");
    const std::string in = Path("in").string(), out = Path("out").string();
    // The first line can mean "in/a" to "b=<out>/x" or "in/a=b" to "<out>/x". In the second case
    // "in/a=b" is either an entry by itself or "in/a" to "b", and the pair beside it shows that
    // pairs are in use.
    const struct {
        const char* Name;
        std::vector<std::string> Lines;
    } cases[] = {
        {"two splits name entries", {in + "/a=b=" + out + "/x"}},
        {"the whole line and a split name entries", {in + "/a=b", in + "/c.txt=" + out + "/c.txt"}},
    };
    // With questions and error boxes switched off, a refusal here comes from the ambiguity alone
    // and not from an unanswered box. It is then seen through LastResult and LastErrorMessage.
    op_.Options = kitFileOperationFlag(fofNoConfirmation) | kitFileOperationFlag(fofSilent) |
                  kitFileOperationFlag(fofNoErrorUI) | kitFileOperationFlag(fofNoConfirmMkDir);
    op_.DestFolder = Path("dest").string();
    for (TkitFileOperationType op : {fotCopy, fotMove})
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.Name) + (op == fotMove ? ", move" : ", copy"));
            SetLines(c.Lines);
            EXPECT_FALSE(op_.ExecuteOperation(op));
            EXPECT_EQ(op_.LastResult(), EINVAL);
            EXPECT_NE(op_.LastErrorMessage().find("reads as more than one source and target"), std::string::npos)
                << op_.LastErrorMessage();
            EXPECT_EQ(ReadAll(Path("in/a/one.txt")), "in a");
            EXPECT_EQ(ReadAll(Path("in/a=b/two.txt")), "in a=b");
            EXPECT_EQ(ReadAll(Path("in/c.txt")), "C");
            // Neither the folder of the pair's target nor DestFolder may appear: the check has to
            // come before folders are made, or a refused operation would still leave traces.
            EXPECT_FALSE(fs::exists(Path("out")));
            EXPECT_FALSE(fs::exists(Path("dest")));
        }
    // A line that reads one way beside them still works.
    SetLines({in + "/c.txt=" + out + "/c.txt"});
    ASSERT_TRUE(op_.Copy()) << op_.LastErrorMessage();
    EXPECT_EQ(ReadAll(Path("out/c.txt")), "C");
}

// A delete has no targets: a line holding "=" names what goes, never the entry its first part
// names (a folder "photo" for "photo=1.jpg", which a delete for good would take with all it
// holds).
TEST_F(FileOperation, ADeleteTakesEveryLineWhole)
{
    // Both ways to delete read the same lines, so both are tried: 0 removes for good, fofAllowUndo
    // goes through the Trash.
    for (const TkitFileOperationFlags undo : {0u, kitFileOperationFlag(fofAllowUndo)}) {
        SCOPED_TRACE(undo ? "to the Trash" : "for good");
        // Set before the delete so that the undoable pass uses a Trash inside the scratch folder.
        // The variable gets its earlier value back when the pass ends.
        const ScopedEnv data("XDG_DATA_HOME", (dir_.path() / "share").string());
        fs::remove_all(Path("d"));
        WriteAll(Path("d/other.txt"), "other");
        WriteAll(Path("d/photo=1.jpg"), "photo 1");
        // The folder "photo" is the bait: splitting "photo=1.jpg" at its "=" would name it, and
        // the delete would take this file with it.
        WriteAll(Path("d/photo/kept.jpg"), "kept");
        SetLines({Path("d/other.txt").string(), Path("d/photo=1.jpg").string()});
        op_.Options = undo | kitFileOperationFlag(fofNoConfirmation) | kitFileOperationFlag(fofSilent);
        ASSERT_TRUE(op_.Delete()) << op_.LastErrorMessage();
        EXPECT_FALSE(fs::exists(Path("d/other.txt")));
        EXPECT_FALSE(fs::exists(Path("d/photo=1.jpg")));
        EXPECT_EQ(ReadAll(Path("d/photo/kept.jpg")), "kept") << "the folder \"photo\" is no line of the list";
        if (undo) {
            EXPECT_EQ(ReadAll(dir_.path() / "share/Trash/files/photo=1.jpg"), "photo 1");
        }

        // A line that names nothing is missing, not the folder its first part names.
        SetLines({Path("d/photo=2.jpg").string()});
        // Added with |= so the pass keeps its undo setting and the missing name is tried both
        // ways. The error box is switched off because the failure is expected and no answers are
        // scripted.
        op_.Options |= kitFileOperationFlag(fofNoErrorUI);
        EXPECT_FALSE(op_.Delete());
        EXPECT_EQ(op_.LastResult(), ENOENT);
        EXPECT_EQ(op_.LastErrorMessage(),
                  "Cannot delete \"" + Path("d/photo=2.jpg").string() + "\": No such file or directory");
        EXPECT_EQ(ReadAll(Path("d/photo/kept.jpg")), "kept");
    }
}

// A pair whose source is a mask: each match completes the target from its own name, so
// "s/x.*=o/" takes x.1.txt, x.2.txt and x.txt to three names, not all three to o/x.txt.
TEST_F(FileOperation, EachMatchOfAMaskPairTakesItsOwnName)
{
    const struct {
        const char* Target;
        std::vector<std::string> Names;
    } cases[] = {
        {"o/", {"x.1.txt", "x.2.txt", "x.txt"}},
        {"o/*.bak", {"x.1.bak", "x.2.bak", "x.bak"}},
        {"o/*.*", {"x.1.txt", "x.2.txt", "x.txt"}},
    };
    op_.Options = kitFileOperationFlag(fofNoConfirmation) | kitFileOperationFlag(fofSilent) |
                  kitFileOperationFlag(fofNoConfirmMkDir);
    // Joining an empty name gives the scratch folder itself, so the relative targets "o/..." land
    // in its folder "o".
    op_.DestFolder = Path("").string();
    for (TkitFileOperationType op : {fotCopy, fotMove})
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(op == fotCopy ? "copy onto " : "move onto ") + c.Target);
            fs::remove_all(Path("s"));
            fs::remove_all(Path("o"));
            // Each file holds its own name as its content, so reading a target tells which source
            // arrived there. y.txt does not fit the mask "x.*" and has to survive every run.
            for (const char* name : {"x.1.txt", "x.2.txt", "x.txt", "y.txt"})
                WriteAll(Path("s") / name, name);
            SetLines({Path("s/x.*").string() + "=" + c.Target});
            ASSERT_TRUE(op_.ExecuteOperation(op)) << op_.LastErrorMessage();
            // In the same order as Names in each case, so index i pairs a source with its target.
            // A copy leaves the source and a move takes it, which the comparison with fotCopy
            // expresses in one line.
            const char* sources[] = {"x.1.txt", "x.2.txt", "x.txt"};
            for (size_t i = 0; i < c.Names.size(); ++i) {
                EXPECT_EQ(ReadAll(Path("o") / c.Names[i]), sources[i]) << c.Names[i];
                EXPECT_EQ(fs::exists(Path("s") / sources[i]), op == fotCopy);
            }
            // Exactly three entries: fewer would mean that one match replaced another, more would
            // mean a stray or temporary file.
            EXPECT_EQ(std::distance(fs::directory_iterator(Path("o")), fs::directory_iterator()), 3);
            EXPECT_TRUE(fs::exists(Path("s/y.txt")));
        }
}

// Entries sent to one name: the second would replace what the first just put there (a move
// would lose the first for good).  Refused before anything moves, unless collisions are
// renamed.
TEST_F(FileOperation, EntriesThatWouldShareATargetAreRefusedUnlessCollisionsAreRenamed)
{
    for (const char* name : {"x.1.txt", "x.2.txt"})
        WriteAll(Path("s") / name, name);
    // Another folder but the same last name as s/x.1.txt, so two plain lines meet at one name in
    // DestFolder although their sources differ.
    WriteAll(Path("t/x.1.txt"), "the other x.1.txt");
    // Three ways to reach one target: a mask sent to a fixed name, two pairs naming the same
    // target, and plain lines with equal last names. The check therefore has to work on the
    // finished targets, after masks are expanded, and not on the lines.
    const std::vector<std::vector<std::string>> lists = {
        {Path("s/x.*").string() + "=" + Path("o/one.txt").string()},
        {Path("s/x.1.txt").string() + "=" + Path("o/one.txt").string(),
         Path("s/x.2.txt").string() + "=" + Path("o/one.txt").string()},
        {Path("s/x.1.txt").string(), Path("t/x.1.txt").string()},
    };
    op_.DestFolder = Path("o").string();
    for (const auto& lines : lists) {
        SCOPED_TRACE(lines.front());
        SetLines(lines);
        // Assigned afresh, without fofRenameCollision. fofNoConfirmation would otherwise let the
        // second entry replace the first without a question, which is the loss this refusal
        // prevents.
        op_.Options = kitFileOperationFlag(fofNoConfirmation) | kitFileOperationFlag(fofSilent) |
                      kitFileOperationFlag(fofNoErrorUI) | kitFileOperationFlag(fofNoConfirmMkDir);
        EXPECT_FALSE(op_.Move());
        EXPECT_EQ(op_.LastResult(), EINVAL);
        EXPECT_NE(op_.LastErrorMessage().find("is also the target of"), std::string::npos) << op_.LastErrorMessage();
        EXPECT_FALSE(fs::exists(Path("o"))) << "nothing was done";
        EXPECT_EQ(ReadAll(Path("s/x.1.txt")), "x.1.txt");
    }
    op_.Options |= kitFileOperationFlag(fofRenameCollision);
    // The mask again, now with collisions renamed. x.1.txt is taken first and gets the plain name;
    // x.2.txt finds it in use and gets "one (2).txt", with the number placed before the extension.
    SetLines(lists[0]);
    ASSERT_TRUE(op_.Move()) << op_.LastErrorMessage();
    EXPECT_EQ(ReadAll(Path("o/one.txt")), "x.1.txt");
    EXPECT_EQ(ReadAll(Path("o/one (2).txt")), "x.2.txt");
}

// ---- copies ----

TEST_F(FileOperation, CopiesPlainLinesIntoAFolderItMakesAfterAskingAndReportsProgressInBytes)
{
    WriteAll(Path("in/a.txt"), "alpha");
    WriteAll(Path("in/b.txt"), std::string(200000, 'b'));
    WriteAll(Path("in/sub/c.txt"), "gamma");
    SetLines({Path("in/a.txt").string(), Path("in/b.txt").string(), Path("in/sub").string()});
    op_.DestFolder = Path("out").string();
    // Set without fofNoConfirmMkDir and fofSilent, so the missing folder leads to a question and a
    // progress window opens. The one scripted answer is for that question.
    op_.Options = kitFileOperationFlag(fofAllowUndo);
    rh::ScriptedMessageBoxes boxes({rh::IDYES});

    ASSERT_TRUE(op_.Copy());
    EXPECT_EQ(ReadAll(Path("out/a.txt")), "alpha");
    EXPECT_EQ(ReadAll(Path("out/b.txt")), std::string(200000, 'b'));
    EXPECT_EQ(ReadAll(Path("out/sub/c.txt")), "gamma");
    EXPECT_EQ(ReadAll(Path("in/a.txt")), "alpha") << "a copy keeps its source";
    ASSERT_EQ(boxes.Log().size(), 1u);
    EXPECT_NE(boxes.Log()[0].text.find("does not exist. Create it?"), std::string::npos) << boxes.Log()[0].text;
    ASSERT_EQ(progress_.Titles, std::vector<std::string>{"Copying"});
    ASSERT_FALSE(progress_.Updates.empty());
    // The bytes of "alpha", of b.txt and of "gamma" in the subfolder. The total must be known
    // before the first update, so the folder's contents are counted in advance.
    const uint64_t total = 5 + 200000 + 5;
    for (const auto& u : progress_.Updates) {
        EXPECT_EQ(u.Total, total);
        EXPECT_LE(u.Done, total);
    }
    EXPECT_EQ(progress_.Updates.back().Done, total);
    // The big file reports its blocks as it goes, named while it is copied.
    bool sawBlock = false;
    // Looks for an update inside b.txt: above 5 bytes, when a.txt is finished, and below 200005,
    // when b.txt is. If progress were reported per file, Done would jump from 5 to 200005 and no
    // such update would exist.
    for (const auto& u : progress_.Updates)
        sawBlock = sawBlock || (u.Done > 5 && u.Done < 5 + 200000 && u.Item == Path("in/b.txt").string());
    EXPECT_TRUE(sawBlock);
    EXPECT_EQ(Leftovers(Path("out")), 0u);
    EXPECT_TRUE(errors_.empty());
}

TEST_F(FileOperation, CopiesPairsToTheirOwnTargetsAndKeepsNamesWhole)
{
    const std::string bel = "x\ay.txt";
    WriteAll(Path("in/a.txt"), "A");
    WriteAll(Path("in/b.txt"), "B");
    WriteAll(Path("in/" + bel), "BEL");
    // The empty line stands between two pairs on purpose: if it were dropped from one list and not
    // the other, b.txt would get the wrong target. The last target ends in a separator, so it is a
    // folder and the file keeps its name there.
    SetLines({Path("in/a.txt").string() + "=*.bak", "", Path("in/b.txt").string() + "=renamed.txt",
              Path("in/" + bel).string() + "=" + Path("other/").string()});
    op_.DestFolder = Path("out").string();
    op_.Options |= kitFileOperationFlag(fofNoConfirmMkDir) | kitFileOperationFlag(fofSilent);
    // No answers are scripted; the object is here to record a box if one should appear, which the
    // check for an empty log then reports.
    rh::ScriptedMessageBoxes boxes;

    ASSERT_TRUE(op_.Copy()) << op_.LastErrorMessage();
    EXPECT_EQ(ReadAll(Path("out/a.bak")), "A");
    EXPECT_EQ(ReadAll(Path("out/renamed.txt")), "B") << "the empty line shifted no target";
    EXPECT_EQ(ReadAll(Path("other/" + bel)), "BEL");
    EXPECT_TRUE(boxes.Log().empty());
    EXPECT_TRUE(progress_.Titles.empty()) << "silent: no progress window";
}

TEST_F(FileOperation, TreatsATargetThatExistsAsTheOptionsSay)
{
    // One way to treat an existing target, with what must be on disk afterwards. Answers has a
    // double use: it scripts the boxes, and its length is the number of questions expected, so an
    // option that should not ask fails if it does.
    struct Case {
        const char* Name;
        TkitFileOperationFlags Options;
        std::deque<int> Answers;
        bool Result;
        std::string Target;       // what out/a.txt holds afterwards
        std::string Renamed;      // what out/a (2).txt holds ("" when absent)
        int LastResult;
    };
    const TkitFileOperationFlags silent = kitFileOperationFlag(fofSilent);
    // "No" counts as success, since the user chose to skip that entry, and it leaves LastResult at
    // 0. "Cancel" ends the operation with false and ECANCELED. Both keep the old file.
    const std::vector<Case> cases = {
        {"collision gets a free name", kitDefaultFileOperationOptions | silent, {}, true, "old", "new", 0},
        {"no confirmation replaces", kitFileOperationFlag(fofNoConfirmation) | silent, {}, true, "new", "", 0},
        {"yes replaces", silent, {rh::IDYES}, true, "new", "", 0},
        {"no skips the entry", silent, {rh::IDNO}, true, "old", "", 0},
        {"cancel stops", silent, {rh::IDCANCEL}, false, "old", "", ECANCELED},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        fs::remove_all(Path("out"));
        // Source and target are written again for each case, because a replacing case has changed
        // the target and the renaming case has left a second file.
        WriteAll(Path("in/a.txt"), "new");
        WriteAll(Path("out/a.txt"), "old");
        SetLines({Path("in/a.txt").string()});
        op_.DestFolder = Path("out").string();
        op_.Options = c.Options;
        errors_.clear();
        rh::ScriptedMessageBoxes boxes(c.Answers);
        EXPECT_EQ(op_.Copy(), c.Result);
        EXPECT_EQ(op_.LastResult(), c.LastResult);
        EXPECT_EQ(ReadAll(Path("out/a.txt")), c.Target);
        EXPECT_EQ(fs::exists(Path("out/a (2).txt")) ? ReadAll(Path("out/a (2).txt")) : "", c.Renamed);
        EXPECT_EQ(boxes.Log().size(), c.Answers.size());
        // A cancel is reported with the system's text, and shows no error box.
        EXPECT_EQ(errors_, c.Result ? std::vector<std::string>{} : std::vector<std::string>{"Operation canceled"});
        EXPECT_EQ(Leftovers(Path("out")), 0u);
    }
}

TEST_F(FileOperation, CopyingAFileOntoItselfMakesASecondCopyAndAFolderNeverGoesIntoItself)
{
    WriteAll(Path("in/a.txt"), "A");
    WriteAll(Path("in/d/x.txt"), "X");
    // The folder already holds the source, so source and target are the same path.
    // fofNoConfirmation would normally mean replacing; here the copy has to take a free name,
    // because replacing a file by itself would put its content at risk.
    SetLines({Path("in/a.txt").string()});
    op_.DestFolder = Path("in").string();
    op_.Options = kitFileOperationFlag(fofNoConfirmation) | kitFileOperationFlag(fofSilent);
    ASSERT_TRUE(op_.Copy());
    EXPECT_EQ(ReadAll(Path("in/a (2).txt")), "A");

    SetLines({Path("in/d").string()});
    ASSERT_TRUE(op_.Copy()) << op_.LastErrorMessage();
    EXPECT_EQ(ReadAll(Path("in/d (2)/x.txt")), "X");

    // The destination lies below the source "in/d", so a copy would keep meeting the entries it
    // has just made.
    op_.DestFolder = Path("in/d/deeper").string();
    op_.Options |= kitFileOperationFlag(fofNoErrorUI);
    EXPECT_FALSE(op_.Copy());
    EXPECT_EQ(op_.LastResult(), EINVAL);
    EXPECT_FALSE(fs::exists(Path("in/d/deeper"))) << "refused before any folder was made";
}

// Another name of the source's own file (a link) as the target: writing it would lose the
// only copy, and a move by rename() would do nothing and leave the source.
TEST_F(FileOperation, ALinkToTheSourceAsTargetIsRefusedWithTheReasonForCopiesAndMoves)
{
    const struct {
        const char* what;
        TkitFileOperationType op;
        bool hardLink;
    } cases[] = {
        {"copy onto a symbolic link to it", fotCopy, false},
        {"copy onto a hard link to it", fotCopy, true},
        {"move onto a symbolic link to it", fotMove, false},
        {"move onto a hard link to it", fotMove, true},
    };
    for (const auto& c : cases) {
        // The whole folder is removed for each case, since creating a link at a name that exists
        // fails.
        fs::remove_all(Path("in"));
        WriteAll(Path("in/a.txt"), "A");
        if (c.hardLink)
            fs::create_hard_link(Path("in/a.txt"), Path("in/b.txt"));
        else
            fs::create_symlink(Path("in/a.txt"), Path("in/b.txt"));
        SetLines({Path("in/a.txt").string() + "=" + Path("in/b.txt").string()});
        // With fofNoConfirmation an existing target is replaced without a question, so nothing but
        // the same-file check stands between the operation and the loss of the content.
        op_.Options = kitFileOperationFlag(fofNoConfirmation) | kitFileOperationFlag(fofSilent) |
                      kitFileOperationFlag(fofNoErrorUI);
        EXPECT_FALSE(c.op == fotCopy ? op_.Copy() : op_.Move()) << c.what;
        EXPECT_EQ(op_.LastResult(), EINVAL) << c.what;
        EXPECT_EQ(op_.LastErrorMessage(), std::string("Cannot ") + (c.op == fotCopy ? "copy" : "move") + " \"" +
                                              Path("in/a.txt").string() + "\": the target \"" +
                                              Path("in/b.txt").string() + "\" is the same file")
            << c.what;
        EXPECT_EQ(ReadAll(Path("in/a.txt")), "A") << c.what;
        // The link must be the kind the case made: still a symbolic link, or still a plain
        // directory entry for the hard link. A changed kind would mean that the target had been
        // replaced before the refusal.
        EXPECT_EQ(fs::is_symlink(Path("in/b.txt")), !c.hardLink) << c.what;
    }

    // Inside a folder moved onto another: the one entry that is a link of its source is refused.
    fs::remove_all(Path("in"));
    WriteAll(Path("in/d/x.txt"), "X");
    fs::create_directories(Path("out/d"));
    // out/d must exist for the folders to be merged entry by entry. Both x.txt names lead to one
    // file, so the conflict shows up while the folder is being worked through, not when its
    // top-level target is checked.
    fs::create_hard_link(Path("in/d/x.txt"), Path("out/d/x.txt"));
    SetLines({Path("in/d").string()});
    op_.DestFolder = Path("out").string();
    EXPECT_FALSE(op_.Move());
    EXPECT_EQ(op_.LastResult(), EINVAL);
    EXPECT_EQ(ReadAll(Path("in/d/x.txt")), "X");
    EXPECT_EQ(ReadAll(Path("out/d/x.txt")), "X");
}

// ---- failures ----

TEST_F(FileOperation, AFailureReachesOnErrorAsTheSystemsTextAndTheBoxNamesTheEntry)
{
    SetLines({Path("missing.txt").string()});
    op_.DestFolder = Path("out").string();
    // Error boxes stay on, while the questions about folders and the progress window are off, so
    // the one box expected below is the error itself.
    op_.Options = kitFileOperationFlag(fofSilent) | kitFileOperationFlag(fofNoConfirmMkDir);
    {
        rh::ScriptedMessageBoxes boxes;
        EXPECT_FALSE(op_.Copy());
        EXPECT_EQ(op_.LastResult(), ENOENT);
        // The handler receives the bare system text for ENOENT, while the box puts the action and
        // the path in front of it. Code that compares the handler's text must not expect a path in
        // it.
        EXPECT_EQ(errors_, std::vector<std::string>{"No such file or directory"});
        ASSERT_EQ(boxes.Log().size(), 1u);
        EXPECT_EQ(boxes.Log()[0].caption, "Error");
        EXPECT_EQ(boxes.Log()[0].text,
                  "Cannot copy \"" + Path("missing.txt").string() + "\": No such file or directory");
    }
    // Without error boxes only OnError hears of it; without a handler nothing is raised.
    errors_.clear();
    op_.Options |= kitFileOperationFlag(fofNoErrorUI);
    {
        rh::ScriptedMessageBoxes boxes;
        EXPECT_FALSE(op_.Move());
        EXPECT_TRUE(boxes.Log().empty());
        EXPECT_EQ(errors_.size(), 1u);
        // Takes away the fixture's recorder. A failing delete must then still return false without
        // throwing, and Error must answer that nobody handled the text.
        op_.OnError = nullptr;
        EXPECT_FALSE(op_.Delete());
        EXPECT_FALSE(op_.Error("text")) << "no handler: not handled";
    }
    // An empty list is no failure and calls nothing.
    op_.FileList().Clear();
    // True here means that there was nothing to do. The operation ends before it asks, reports or
    // looks at DestFolder.
    EXPECT_TRUE(op_.Copy());
    EXPECT_EQ(op_.GetSystemError(0), "");
    EXPECT_EQ(op_.GetSystemError(EACCES), "Permission denied");
}

TEST_F(FileOperation, MasksNameFilesOnlyAndAMaskMatchingNothingFailsWithoutAReport)
{
    WriteAll(Path("in/a.txt"), "A");
    WriteAll(Path("in/b.txt"), "B");
    WriteAll(Path("in/c.dat"), "C");
    // Makes a folder named "folder.txt", which fits the mask "*.txt" by its name, so its absence
    // from the target shows that the type of the entry is checked too.
    WriteAll(Path("in/folder.txt/inner"), "I");
    SetLines({Path("in/*.txt").string()});
    op_.DestFolder = Path("out").string();
    op_.Options |= kitFileOperationFlag(fofNoConfirmMkDir) | kitFileOperationFlag(fofSilent);
    ASSERT_TRUE(op_.Copy()) << op_.LastErrorMessage();
    EXPECT_TRUE(fs::exists(Path("out/a.txt")));
    EXPECT_TRUE(fs::exists(Path("out/b.txt")));
    EXPECT_FALSE(fs::exists(Path("out/c.dat")));
    EXPECT_FALSE(fs::exists(Path("out/folder.txt"))) << "files only: a mask names no folder";

    SetLines({Path("in/*.none").string()});
    rh::ScriptedMessageBoxes boxes;
    EXPECT_FALSE(op_.Copy());
    // A code of the component's own and not an errno value. Callers tell this case by LastResult,
    // because neither the handler nor a box mentions it.
    EXPECT_EQ(op_.LastResult(), kitFileOperationNoMatch);
    EXPECT_TRUE(errors_.empty());
    EXPECT_TRUE(boxes.Log().empty());
}

TEST_F(FileOperation, MasksTakeBracketsAndBackslashesAsTheyStand)
{
    // Each source mask with the names it must take; the rest stay.
    struct Case {
        std::string Mask;
        std::vector<std::string> Taken;
    };
    // Each special name has a plain twin: "a1.txt" is what "a[1]*" would take if the brackets were
    // a character set, and "b1.txt" is near what a backslash read as an escape could reach. The
    // name "b\\1.txt" holds one real backslash.
    const std::vector<std::string> names = {"a1.txt", "a[1].txt", "a[1]b.txt", "b\\1.txt", "b1.txt", ".a1.txt"};
    // "a[!1]*" takes nothing because no name starts with those literal characters. In "b\\?.txt"
    // the backslash stands for itself and "?" takes the "1". "*1.txt" leaves out "a[1].txt", where
    // a bracket follows the 1.
    const Case cases[] = {
        {"a[1]*", {"a[1].txt", "a[1]b.txt"}},
        {"a[!1]*", {}},
        {"b\\?.txt", {"b\\1.txt"}},
        {"*1.txt", {"a1.txt", "b\\1.txt", "b1.txt"}},  // a leading dot is matched only by a dot
    };
    // Without fofAllowUndo the deletes are for good, so the test needs no Trash.
    op_.Options = kitFileOperationFlag(fofNoConfirmation) | kitFileOperationFlag(fofSilent);
    for (const Case& c : cases) {
        fs::remove_all(Path("src"));
        for (const std::string& n : names)
            WriteAll(Path("src/" + n), n);
        SetLines({Path("src/" + c.Mask).string()});
        const bool done = op_.Delete();
        // A mask that matches nothing makes the delete return false, so the expected result
        // follows from whether the case takes any names.
        EXPECT_EQ(done, !c.Taken.empty()) << c.Mask << ": " << op_.LastErrorMessage();
        for (const std::string& n : names) {
            const bool taken = std::find(c.Taken.begin(), c.Taken.end(), n) != c.Taken.end();
            EXPECT_EQ(fs::exists(Path("src/" + n)), !taken) << c.Mask << " and " << n;
        }
    }
}

TEST_F(FileOperation, ACancelInTheProgressWindowLeavesNoHalfFile)
{
    // Large enough to be copied in several blocks, so the cancel arrives in the middle of the
    // file.
    WriteAll(Path("in/big.bin"), std::string(300000, 'z'));
    WriteAll(Path("out/big.bin"), "previous");
    SetLines({Path("in/big.bin").string()});
    op_.DestFolder = Path("out").string();
    op_.Options = kitFileOperationFlag(fofNoConfirmation);
    progress_.CancelAt = 3;  // the first block in, the second answers cancel
    rh::ScriptedMessageBoxes boxes;
    EXPECT_FALSE(op_.Copy());
    EXPECT_EQ(op_.LastResult(), ECANCELED);
    // The old target must be whole, so the new bytes cannot be written straight into it: they go
    // to a temporary copy, which a cancel has to remove again.
    EXPECT_EQ(ReadAll(Path("out/big.bin")), "previous");
    EXPECT_EQ(Leftovers(Path("out")), 0u);
    EXPECT_TRUE(boxes.Log().empty()) << "a cancel is no error to show";
    EXPECT_EQ(errors_, std::vector<std::string>{"Operation canceled"});
}

TEST_F(FileOperation, AConfirmedCopyOntoALinkReplacesTheFileItNamesAndKeepsItsMode)
{
    WriteAll(Path("in/notes.txt"), "new notes");
    ::chmod(Path("in/notes.txt").c_str(), 0755);
    WriteAll(Path("private/notes.txt"), "old notes");
    ::chmod(Path("private/notes.txt").c_str(), 0600);
    fs::create_directories(Path("out"));
    fs::create_symlink(Path("private/notes.txt"), Path("out/notes.txt"));
    SetLines({Path("in/notes.txt").string()});
    op_.DestFolder = Path("out").string();
    // Without fofNoConfirmation the existing name leads to a question, even though it is a link
    // and the file to be replaced lies in another folder.
    op_.Options = kitFileOperationFlag(fofSilent);
    rh::ScriptedMessageBoxes boxes({rh::IDYES});
    ASSERT_TRUE(op_.Copy()) << op_.LastErrorMessage();
    ASSERT_EQ(boxes.Log().size(), 1u) << "asked before replacing";
    EXPECT_TRUE(fs::is_symlink(Path("out/notes.txt")));
    EXPECT_EQ(ReadAll(Path("private/notes.txt")), "new notes");
    // The replaced file was 0600 and the source 0755. Taking over the source's mode would open
    // private notes to other users, so a copy onto an existing file leaves that file's mode alone.
    EXPECT_EQ(fs::status(Path("private/notes.txt")).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    // Both folders are searched, as a temporary copy could have been put beside the link or beside
    // the file it leads to.
    EXPECT_EQ(Leftovers(Path("out")) + Leftovers(Path("private")), 0u);
}

// ---- moves and renames ----

// A folder on another file system than the test's scratch folder: a tmpfs under /dev/shm.
class FileOperationOtherFileSystem : public FileOperation {
protected:
    void SetUp() override
    {
        // The base is set up before anything here can skip. GoogleTest runs TearDown after a skip
        // in SetUp too, and the base's TearDown puts back the progress source saved by this call.
        FileOperation::SetUp();
        std::string pattern = "/dev/shm/fg-fileop-XXXXXX";
        // mkdtemp replaces the X characters in the string itself, so it needs a buffer it may
        // write to. other_ is set after it succeeds and stays empty on a skip, which keeps
        // TearDown from removing a folder that was never made.
        if (::mkdtemp(pattern.data()) == nullptr)
            GTEST_SKIP() << "no /dev/shm to move to: " << std::strerror(errno);
        other_ = pattern;
        struct stat a {}, b {};
        // Equal device numbers mean one file system, where rename() would succeed and the copying
        // path would not be tested. The tests are then skipped, not passed.
        if (::stat(other_.c_str(), &a) != 0 || ::stat(dir_.path().c_str(), &b) != 0 || a.st_dev == b.st_dev)
            GTEST_SKIP() << "/dev/shm is on the scratch folder's own file system";
    }
    void TearDown() override
    {
        if (!other_.empty())
            fs::remove_all(other_);
        FileOperation::TearDown();
    }
    fs::path other_;
};

TEST_F(FileOperationOtherFileSystem, MovesCountBytesAgainstBytesAndLongNamesCrossOver)
{
    // 251 letters and ".bin" use up the whole length allowed for a name. Adding ".part-" to it
    // would fail with ENAMETOOLONG, so the temporary copy has to be named in another way.
    const std::string longName = std::string(251, 'm') + ".bin";  // 255 bytes, the limit
    WriteAll(other_ / "a.bin", std::string(300000, 'a'));
    WriteAll(other_ / longName, std::string(1000, 'l'));
    WriteAll(other_ / "sub/b.bin", std::string(200, 'b'));
    WriteAll(Path("out") / longName, "an older copy");
    SetLines({(other_ / "a.bin").string(), (other_ / longName).string(), (other_ / "sub").string()});
    op_.DestFolder = Path("out").string();
    op_.Options = kitFileOperationFlag(fofNoConfirmation);
    ASSERT_TRUE(op_.Move()) << op_.LastErrorMessage();
    EXPECT_EQ(ReadAll(Path("out/a.bin")), std::string(300000, 'a'));
    EXPECT_EQ(ReadAll(Path("out") / longName), std::string(1000, 'l'));
    EXPECT_EQ(ReadAll(Path("out/sub/b.bin")), std::string(200, 'b'));
    EXPECT_FALSE(fs::exists(other_ / "a.bin"));
    EXPECT_FALSE(fs::exists(other_ / longName));
    EXPECT_EQ(Leftovers(Path("out")), 0u);
    // The sizes of the three files written above. Counting some entries as items and others as
    // bytes would make Total differ between updates.
    const uint64_t total = 300000 + 1000 + 200;
    ASSERT_FALSE(progress_.Updates.empty());
    bool sawBlock = false;
    for (const auto& u : progress_.Updates) {
        EXPECT_EQ(u.Total, total) << "bytes against bytes";
        EXPECT_LE(u.Done, total);
        // An update strictly inside the first 300000 bytes, so a.bin was reported block by block.
        // A plain rename() would have had no blocks to report.
        sawBlock = sawBlock || (u.Done > 0 && u.Done < 300000);
    }
    EXPECT_TRUE(sawBlock) << "the copy's blocks are counted as they go";
    EXPECT_EQ(progress_.Updates.back().Done, total);
}

// A file moved onto a link of this user's goes where the link leads, as a copy does, and keeps
// its own mode, whether rename() moves it or a copy from another file system does: one result
// either way (rename() alone would replace the link, the copy write where it leads).
TEST_F(FileOperationOtherFileSystem, AMoveOntoALinkGivesOneResultOnOneFileSystemAndAcrossTwo)
{
    // What one move leaves behind, with a generated comparison, so the two ways of moving can be
    // checked against each other as a whole.
    struct Result {
        std::string LinkLeadsTo, Bytes;
        fs::perms Mode;
        bool SourceLeft;
        bool operator==(const Result&) const = default;
    };
    std::vector<Result> results;
    // "in" shares the target's file system and other_ does not, so the two passes take the rename
    // and the copy path. Target folders are removed first so that both start alike.
    for (const fs::path& from : {Path("in"), other_}) {
        SCOPED_TRACE(from.string());
        fs::remove_all(Path("out"));
        fs::remove_all(Path("private"));
        WriteAll(from / "notes.txt", "new notes");
        // 0640 for the source and 0600 for the old file: they must differ, or the result would not
        // show whose mode was kept.
        fs::permissions(from / "notes.txt", fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
        WriteAll(Path("private/notes.txt"), "old notes");
        fs::permissions(Path("private/notes.txt"), fs::perms::owner_read | fs::perms::owner_write);
        fs::create_directories(Path("out"));
        fs::create_symlink(Path("private/notes.txt"), Path("out/notes.txt"));
        SetLines({(from / "notes.txt").string()});
        op_.DestFolder = Path("out").string();
        op_.Options = kitFileOperationFlag(fofNoConfirmation) | kitFileOperationFlag(fofSilent);
        ASSERT_TRUE(op_.Move()) << op_.LastErrorMessage();
        ASSERT_TRUE(fs::is_symlink(Path("out/notes.txt"))) << "the link stays a link";
        results.push_back({fs::read_symlink(Path("out/notes.txt")).string(), ReadAll(Path("private/notes.txt")),
                           fs::status(Path("private/notes.txt")).permissions(), fs::exists(from / "notes.txt")});
        EXPECT_EQ(Leftovers(Path("private")), 0u);
    }
    ASSERT_EQ(results.size(), 2u);
    EXPECT_EQ(results[0].Bytes, "new notes");
    EXPECT_EQ(results[0].Mode, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    EXPECT_FALSE(results[0].SourceLeft);
    // The first result has been checked field by field above, so equality carries the same
    // expectations over to the second.
    EXPECT_TRUE(results[0] == results[1]) << "across file systems: " << results[1].Bytes << ", "
                                          << static_cast<int>(results[1].Mode);
}

TEST_F(FileOperation, MovesIntoAFolderMergingFoldersAndRenamesOneEntry)
{
    WriteAll(Path("in/a.txt"), "A");
    WriteAll(Path("in/d/x.txt"), "X");
    // Makes out/d exist beforehand, so moving in/d has to merge into it: y.txt stays, x.txt joins
    // it, and the emptied source folder goes away.
    WriteAll(Path("out/d/y.txt"), "Y");
    SetLines({Path("in/a.txt").string(), Path("in/d").string()});
    op_.DestFolder = Path("out").string();
    op_.Options = kitFileOperationFlag(fofNoConfirmation) | kitFileOperationFlag(fofSilent);
    ASSERT_TRUE(op_.Move()) << op_.LastErrorMessage();
    EXPECT_EQ(ReadAll(Path("out/a.txt")), "A");
    EXPECT_EQ(ReadAll(Path("out/d/x.txt")), "X");
    EXPECT_EQ(ReadAll(Path("out/d/y.txt")), "Y");
    EXPECT_FALSE(fs::exists(Path("in/a.txt")));
    EXPECT_FALSE(fs::exists(Path("in/d")));

    // Plain renaming takes one entry and its new name, beside it when relative.
    SetLines({Path("out/a.txt").string()});
    // For a plain rename DestFolder holds the new name and not a folder. Being relative, it is
    // placed in the folder of the entry, out, and not in the working folder.
    op_.DestFolder = "b.txt";
    ASSERT_TRUE(op_.Rename()) << op_.LastErrorMessage();
    EXPECT_EQ(ReadAll(Path("out/b.txt")), "A");
    // DestFolder is still "b.txt", so two plain lines would have one new name between them, which
    // is refused with EINVAL.
    SetLines({Path("out/b.txt").string(), Path("out/d").string()});
    op_.Options |= kitFileOperationFlag(fofNoErrorUI);
    EXPECT_FALSE(op_.Rename());
    EXPECT_EQ(op_.LastResult(), EINVAL);
    // Pairs rename each entry to its own name.
    SetLines({Path("out/b.txt").string() + "=c.txt", Path("out/d").string() + "=" + Path("out/e").string()});
    // With pairs DestFolder is a folder again, the one that completes "c.txt"; the second pair
    // names its full target and does not use it.
    op_.DestFolder = Path("out").string();
    op_.Operation = fotRename;
    ASSERT_TRUE(op_.Execute()) << op_.LastErrorMessage();
    EXPECT_EQ(ReadAll(Path("out/c.txt")), "A");
    EXPECT_EQ(ReadAll(Path("out/e/x.txt")), "X");
}

// ---- deletes ----

class FileOperationTrash : public FileOperation {
protected:
    // Qt's Trash is XDG_DATA_HOME/Trash for files on the home's file system.
    fs::path Trash() const { return dir_.path() / "home/.local/share/Trash"; }
    // Both variables are set after the base's members are built, since the paths come from dir_.
    // Without them, the deletes of these tests would reach the real Trash of whoever runs them.
    ScopedEnv home_{"HOME", (dir_.path() / "home").string()};
    ScopedEnv data_{"XDG_DATA_HOME", (dir_.path() / "home/.local/share").string()};
};

TEST_F(FileOperationTrash, UndoableDeletesGoToTheTrashWithTheirInfoAfterOneQuestion)
{
    fs::create_directories(Trash().parent_path());
    WriteAll(Path("home/work/a.txt"), "A");
    WriteAll(Path("home/work/sub/b.txt"), "B");
    SetLines({Path("home/work/a.txt").string(), Path("home/work/sub").string()});
    {
        // No keeps everything.
        rh::ScriptedMessageBoxes boxes({rh::IDNO});
        // Unlike "No" for a single target that exists, "No" here refuses the whole delete, so the
        // result is false with ECANCELED. One question covers both lines.
        EXPECT_FALSE(op_.Delete());
        EXPECT_EQ(op_.LastResult(), ECANCELED);
        ASSERT_EQ(boxes.Log().size(), 1u);
        EXPECT_EQ(boxes.Log()[0].text, "Are you sure you want to move these 2 items to the Trash?");
        EXPECT_TRUE(fs::exists(Path("home/work/a.txt")));
    }
    rh::ScriptedMessageBoxes boxes({rh::IDYES});
    ASSERT_TRUE(op_.Delete()) << op_.LastErrorMessage();
    EXPECT_FALSE(fs::exists(Path("home/work/a.txt")));
    EXPECT_FALSE(fs::exists(Path("home/work/sub")));
    EXPECT_EQ(ReadAll(Trash() / "files/a.txt"), "A");
    EXPECT_EQ(ReadAll(Trash() / "files/sub/b.txt"), "B");
    const std::string info = ReadAll(Trash() / "info/a.txt.trashinfo");
    // rfind from position 0 tests that the text starts with the header, which the Trash format
    // requires as the first line.
    EXPECT_EQ(info.rfind("[Trash Info]\n", 0), 0u) << info;
    EXPECT_NE(info.find("\nPath=" + Path("home/work/a.txt").string() + "\n"), std::string::npos) << info;
    EXPECT_NE(info.find("\nDeletionDate="), std::string::npos) << info;
    // A folder gets one info file for itself; the files inside it travel along without their own.
    EXPECT_TRUE(fs::exists(Trash() / "info/sub.trashinfo"));
    // One title for two calls: the delete that was answered with "No" opened no progress window.
    EXPECT_EQ(progress_.Titles, std::vector<std::string>{"Deleting"});
}

// A move into the Trash killed between its info file and its entry leaves an info file without
// its entry; the next move sweeps such orphans, but never one a move still holds (its lock),
// nor a fresh one another program's move may be about to complete, nor an entry's own.
TEST_F(FileOperationTrash, InfoFilesThatKilledMovesLeftAreSweptButNoneInUse)
{
    const fs::path info = Trash() / "info";
    // The entry that belongs to kept.txt.trashinfo below. It makes that old info file a valid one,
    // while the others have no entry in "files".
    WriteAll(Trash() / "files/kept.txt", "kept");
    // Each row but the first has one reason to stay: a lock, a recent date or an existing entry.
    // Only orphan.txt is old, free and without its entry, so it is the one to be swept.
    const struct {
        const char* Name;
        bool Old, Held, Stays;
    } infos[] = {
        {"orphan.txt", true, false, false},
        {"held.txt", true, true, true},
        {"fresh.txt", false, false, true},
        {"kept.txt", true, false, true},
    };
    std::vector<int> holds;
    for (const auto& i : infos) {
        const fs::path file = info / (std::string(i.Name) + ".trashinfo");
        WriteAll(file, "[Trash Info]\nPath=/somewhere/" + std::string(i.Name) + "\n");
        if (i.Old) {
            // The first value is the access time, the second the modification time. Both go back
            // an hour, so the file looks old whichever of the two is used.
            const struct timespec hourAgo[2] = {{::time(nullptr) - 3600, 0}, {::time(nullptr) - 3600, 0}};
            ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), hourAgo, 0), 0);
        }
        if (i.Held) {
            // A flock lock belongs to the open file description, so it also blocks another open of
            // the file in this same process. The descriptors stay open until the delete has
            // returned, as closing them would release the locks.
            holds.push_back(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
            ASSERT_EQ(::flock(holds.back(), LOCK_EX), 0);
        }
    }
    WriteAll(Path("home/work/a.txt"), "A");
    SetLines({Path("home/work/a.txt").string()});
    op_.Options = kitFileOperationFlag(fofAllowUndo) | kitFileOperationFlag(fofNoConfirmation) |
                  kitFileOperationFlag(fofSilent) | kitFileOperationFlag(fofNoErrorUI);
    ASSERT_TRUE(op_.Delete()) << op_.LastErrorMessage();
    for (int fd : holds)
        ::close(fd);
    EXPECT_EQ(ReadAll(Trash() / "files/a.txt"), "A");
    EXPECT_TRUE(fs::exists(info / "a.txt.trashinfo"));
    for (const auto& i : infos)
        EXPECT_EQ(fs::exists(info / (std::string(i.Name) + ".trashinfo")), i.Stays) << i.Name;
}

// The info files of a Trash folder, by name.
std::set<std::string> InfoFiles(const fs::path& trash)
{
    std::set<std::string> names;
    // With an error_code a missing "info" folder gives an empty set and no exception, which is
    // needed before the first delete has made the Trash.
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(trash / "info", ec))
        names.insert(e.path().filename().string());
    return names;
}

// The Path= line of an info file.
std::string PathLine(const fs::path& info)
{
    const std::string text = ReadAll(info);
    // The leading newline pins the match to the start of a line. In "[Trash Info]\nPath=/a\n" it
    // is found at 12 and the next newline at 20, so the result is the 20 - 12 - 1 = 7 characters
    // of "Path=/a".
    const size_t at = text.find("\nPath=");
    return at == std::string::npos ? std::string() : text.substr(at + 1, text.find('\n', at + 1) - at - 1);
}

// Trashes path with GLib's own "gio trash" and answers the Path= line GLib wrote for it.
std::string GLibPathLine(const fs::path& path, const fs::path& trash)
{
    // GLib chooses the info file's name, so the new file is found by comparing the folder before
    // and after. Failures come back as a sentence, which cannot equal a Path= line and so appears
    // in the failed comparison.
    const std::set<std::string> before = InfoFiles(trash);
    const auto r = TestCommands::RunCommand("/usr/bin/gio trash " + TestCommands::ShellQuote(path.string()) + " 2>&1");
    if (r.Status != 0)
        return "gio failed: " + r.Output;
    for (const std::string& name : InfoFiles(trash))
        if (!before.count(name))
            return PathLine(trash / "info" / name);
    return "gio wrote no info file";
}

TEST_F(FileOperationTrash, TheTrashCarriesEveryNameSoThatGLibAndFileManagersRestoreIt)
{
    fs::create_directories(Trash().parent_path());
    // Names that a line-based text file could spoil: a "%41" that must not turn into "A", a line
    // break, bytes that are no UTF-8, blanks and signs, accented letters, and a name so long that
    // ".trashinfo" no longer fits behind it.
    const std::vector<std::string> names = {"100%41.txt", "line\nbreak.txt", "\xff\xfe not UTF-8.bin",
                                            "blank and [brackets] #1.txt", "\xc3\xa9t\xc3\xa9.txt",
                                            std::string(250, 'L')};
    op_.Options = kitFileOperationFlag(fofAllowUndo) | kitFileOperationFlag(fofNoConfirmation) |
                  kitFileOperationFlag(fofSilent);
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        const fs::path file = Path("home/work") / name;
        WriteAll(file, name);
        const std::set<std::string> before = InfoFiles(Trash());
        SetLines({file.string()});
        ASSERT_TRUE(op_.Delete()) << op_.LastErrorMessage();
        // symlink_status looks at the name itself and does not follow a link, so a link left
        // behind would not pass for a missing file.
        EXPECT_FALSE(fs::exists(fs::symlink_status(file)));
        std::string info;
        for (const std::string& n : InfoFiles(Trash()))
            if (!before.count(n))
                info = n;
        ASSERT_FALSE(info.empty()) << "no info file";
        EXPECT_LE(info.size(), 255u);
        // The entry in "files" must carry the info file's name without its suffix, and is looked
        // up that way. For the 250 letters the two names would make 250 + 10 = 260 bytes, so both
        // are shortened and the original name cannot be used here.
        const std::string trashed = info.substr(0, info.size() - std::string(".trashinfo").size());
        EXPECT_EQ(ReadAll(Trash() / "files" / trashed), name);
        const std::string ours = PathLine(Trash() / "info" / info);
        EXPECT_EQ(ours, "Path=" + TrashInfoPath(file.string()));
        EXPECT_EQ(ours.find_first_of(" \n\r"), std::string::npos) << "one line, no blanks: " << ours;
        // Percent-decoding gives the name's bytes back (Python's reader, as file managers do).
        const auto decoded = TestCommands::RunCommand(
            "/usr/bin/python3 -c \"import sys,urllib.parse; sys.stdout.buffer.write(urllib.parse.unquote_to_bytes(sys.argv[1]))\" " +
            TestCommands::ShellQuote(ours.substr(5)));
        EXPECT_EQ(decoded.Output, file.string());
        // GLib, trashing a file of the same name, writes the same line.  (GLib cannot trash a
        // name whose info file name would pass the 255-byte limit; this Trash cuts it short.)
        if (::access("/usr/bin/gio", X_OK) != 0 || name.size() + std::string(".trashinfo").size() > 255)
            continue;
        // The delete has taken the file away, so it is made again at the same path: GLib then
        // describes the identical location and its line can be compared as text.
        WriteAll(file, name);
        EXPECT_EQ(GLibPathLine(file, Trash()), ours);
    }
    if (::access("/usr/bin/gio", X_OK) != 0)
        GTEST_SKIP() << "no /usr/bin/gio (libglib2.0-bin) to compare with";
}

TEST_F(FileOperationTrash, AFileOnAnotherVolumeGoesToThatVolumesTrashUnderItsRelativePath)
{
    // A volume of its own: a tmpfs mounted inside the scratch folder (root may mount).
    const fs::path volume = Path("volume");
    fs::create_directories(volume);
    // Checked in this order, so a user without root's rights never starts the mount command and
    // the test is skipped.
    if (::geteuid() != 0 || std::system(("mount -t tmpfs -o size=4m fg-trash-volume " +
                                         TestCommands::ShellQuote(volume.string()) + " 2>/dev/null").c_str()) != 0)
        GTEST_SKIP() << "cannot mount a tmpfs here (needs root)";
    // Unmounts when the test body is left, also through a failed ASSERT. This has to happen before
    // the fixture removes the scratch folder, since a mount point in use cannot be removed.
    struct Unmount {
        fs::path At;
        ~Unmount() { std::system(("umount " + TestCommands::ShellQuote(At.string())).c_str()); }
    } unmount{volume};
    fs::create_directories(Trash().parent_path());
    WriteAll(volume / "dir/100%41 a.txt", "on the volume");
    SetLines({(volume / "dir/100%41 a.txt").string()});
    op_.Options = kitFileOperationFlag(fofAllowUndo) | kitFileOperationFlag(fofNoConfirmation) |
                  kitFileOperationFlag(fofSilent);
    ASSERT_TRUE(op_.Delete()) << op_.LastErrorMessage();
    const fs::path volumeTrash = volume / (".Trash-" + std::to_string(::getuid()));
    EXPECT_EQ(ReadAll(volumeTrash / "files/100%41 a.txt"), "on the volume");
    EXPECT_EQ(fs::status(volumeTrash).permissions() & fs::perms::all, fs::perms::owner_all);
    const std::string ours = PathLine(volumeTrash / "info/100%41 a.txt.trashinfo");
    // The path is written relative to the volume's top folder, so it stays right if the volume is
    // mounted elsewhere. The percent sign becomes %25 and the blank %20, which turns "100%41
    // a.txt" into "100%2541%20a.txt".
    EXPECT_EQ(ours, "Path=dir/100%2541%20a.txt");
    EXPECT_FALSE(fs::exists(Trash() / "files/100%41 a.txt")) << "the home's Trash takes only its own volume";
    // (GLib trashes nothing on a tmpfs mounted here: it takes it for a system mount.)
}

// A fresh account: no ~/.local/share, no XDG_DATA_HOME.  The working folder is one of the
// test's own, where a Trash that fell back to relative folders would leave "files" and "info".
class FileOperationFreshAccount : public FileOperation {
protected:
    void SetUp() override
    {
        FileOperation::SetUp();
        fs::create_directories(Path("home"));
        fs::create_directories(Path("cwd"));
        // Kept because the working folder belongs to the whole process. TearDown goes back before
        // the scratch folder is removed, or later tests would run in a folder that no longer
        // exists.
        previousCwd_ = fs::current_path();
        fs::current_path(Path("cwd"));
        op_.Options = kitFileOperationFlag(fofAllowUndo) | kitFileOperationFlag(fofNoConfirmation) |
                      kitFileOperationFlag(fofSilent) | kitFileOperationFlag(fofNoErrorUI);
    }
    void TearDown() override
    {
        fs::current_path(previousCwd_);
        FileOperation::TearDown();
    }
    std::vector<std::string> WorkingFolder() const
    {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(Path("cwd")))
            names.push_back(e.path().filename().string());
        return names;
    }

    fs::path previousCwd_;
    ScopedEnv home_{"HOME", (dir_.path() / "home").string()};
    // nullopt removes the variable, so the data folder has to be derived from HOME as
    // ".local/share", which nobody has made yet.
    ScopedEnv data_{"XDG_DATA_HOME", std::nullopt};
};

TEST_F(FileOperationFreshAccount, AnUndoableDeleteMakesTheTrashAndLandsInIt)
{
    WriteAll(Path("home/work/a.txt"), "A");
    SetLines({Path("home/work/a.txt").string()});
    ASSERT_TRUE(op_.Delete()) << op_.LastErrorMessage();
    const fs::path trash = Path("home/.local/share/Trash");
    EXPECT_FALSE(fs::exists(Path("home/work/a.txt")));
    EXPECT_EQ(ReadAll(trash / "files/a.txt"), "A");
    EXPECT_NE(ReadAll(trash / "info/a.txt.trashinfo").find("\nPath=" + Path("home/work/a.txt").string() + "\n"),
              std::string::npos);
    // The whole chain from ".local" down is made by the delete, and each folder has to be open to
    // its owner alone, as the Trash holds files whose names and contents may be private.
    for (const fs::path& folder : {Path("home/.local"), Path("home/.local/share"), trash, trash / "files", trash / "info"})
        EXPECT_EQ(fs::status(folder).permissions() & fs::perms::all, fs::perms::owner_all) << folder;
    EXPECT_TRUE(WorkingFolder().empty());
}

TEST_F(FileOperationFreshAccount, ADeleteThatCannotReachATrashFailsAndLeavesTheFileWhereItWas)
{
    // No data folder can be made: ".local" is a file.
    WriteAll(Path("home/.local"), "not a folder");
    WriteAll(Path("home/work/a.txt"), "A");
    SetLines({Path("home/work/a.txt").string()});
    EXPECT_FALSE(op_.Delete());
    // The delete must fail here and not fall back to removing the file for good, because the
    // caller asked for one that can be undone.
    EXPECT_EQ(op_.LastResult(), EIO);
    EXPECT_EQ(op_.LastErrorMessage(),
              "Cannot delete \"" + Path("home/work/a.txt").string() + "\": no Trash folder could take it");
    EXPECT_EQ(ReadAll(Path("home/work/a.txt")), "A");
    EXPECT_TRUE(WorkingFolder().empty()) << "nothing left in relative files/ and info/ folders";
}

TEST_F(FileOperationTrash, DeletesWithoutUndoAreForGoodAndNeverReachTheTrash)
{
    WriteAll(Path("home/work/a.txt"), "A");
    SetLines({Path("home/work/a.txt").string()});
    // Assigned, not added, so fofAllowUndo is off. fofNoConfirmation is off too, and the question
    // must say "for good" where the undoable delete speaks of the Trash.
    op_.Options = kitFileOperationFlag(fofSimpleProgress);
    op_.ProgressTitle = "Tidying";
    rh::ScriptedMessageBoxes boxes({rh::IDYES});
    ASSERT_TRUE(op_.Delete());
    ASSERT_EQ(boxes.Log().size(), 1u);
    EXPECT_EQ(boxes.Log()[0].text, "Are you sure you want to delete \"a.txt\" for good?");
    EXPECT_FALSE(fs::exists(Path("home/work/a.txt")));
    EXPECT_FALSE(fs::exists(Trash()));
    // Simple progress shows the title and no names.
    EXPECT_EQ(progress_.Titles, std::vector<std::string>{"Tidying"});
    for (const auto& u : progress_.Updates)
        EXPECT_EQ(u.Item, "");
}

}  // namespace

}  // namespace kitFileOperationTestSource
