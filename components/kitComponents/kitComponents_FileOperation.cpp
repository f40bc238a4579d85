#include "components/kitComponents/kitComponents_FileOperation.h"
#include "components/kitComponents/kitComponents_Trash.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <map>
#include <optional>
#include <string_view>
#include <system_error>

#include "components/Kitsysutils/Kitsysutils.h"
#include "components/kitControls/kitControls.h"
#include "framework/runtime/files/FileMasks.h"
#include "framework/runtime/files/FileModel.h"
#include "framework/runtime/text/Strings.h"
#include "framework/visual/forms/Dialogs.h"
#include "framework/visual/forms/ProgressDialog.h"

namespace kitComponents {

namespace {

namespace fs = std::filesystem;

constexpr char kPairSeparator = '=';
// The first number a colliding name gets: "a (2).txt" beside "a.txt".
constexpr int kFirstCollisionNumber = 2;
// Folders made for a target: what the umask leaves of every bit; a copied folder's own bits.
constexpr mode_t kNewFolderMode = 0777;
constexpr mode_t kFolderBits = 07777;

constexpr std::string_view kOperationNames[] = {"fotCopy", "fotDelete", "fotMove", "fotRename"};
constexpr std::string_view kFlagNames[] = {"fofAllowUndo",      "fofFilesOnly",       "fofNoConfirmation",
                                           "fofNoConfirmMkDir", "fofNoErrorUI",       "fofRenameCollision",
                                           "fofSilent",         "fofSimpleProgress"};
constexpr size_t kFlagCount = std::size(kFlagNames);

// What a failure says, by operation, before the entry's name.
constexpr const char* kVerbs[] = {"copy", "delete", "move", "rename"};
// Progress titles when ProgressTitle is empty.
constexpr const char* kProgressTitles[] = {"Copying", "Deleting", "Moving", "Renaming"};

bool Exists(const fs::path& p)
{
    std::error_code ec;
    return fs::exists(fs::symlink_status(p, ec));
}

bool IsFolder(const fs::path& p)
{
    std::error_code ec;
    return fs::is_directory(fs::symlink_status(p, ec));
}

std::string Quoted(const fs::path& p) { return "\"" + p.string() + "\""; }

// One line of FileList as op reads it: its source, and its target when it is a pair.
struct TLine {
    std::string Source;
    std::optional<std::string> Target;
};

// A delete has no targets, so every line is one name, "=" and all: splitting it could only
// name another entry (a folder "photo" for "photo=1.jpg").  A line that names an entry as it
// stands is that entry for copies and moves too; only a line that names nothing is a pair,
// split at the first "=" whose left part names an entry, else at the first.
TLine ReadLine(const std::string& line, TkitFileOperationType op)
{
    const size_t first = line.find(kPairSeparator);
    if (op == fotDelete || first == std::string::npos || Exists(line))
        return {line, std::nullopt};
    for (size_t at = first; at != std::string::npos; at = line.find(kPairSeparator, at + 1))
        if (Exists(line.substr(0, at)))
            return {line.substr(0, at), line.substr(at + 1)};
    return {line.substr(0, first), line.substr(first + 1)};
}

// Why line reads more than one way in a list read as pairs (empty where it reads one way): it
// names an entry as it stands and a split names another, or two of its "=" split off a source
// that exists.  Taking either reading would be a guess that can send a folder into a tree made
// of the other reading's names.
std::string Ambiguity(const std::string& line, TkitFileOperationType op, bool pairs)
{
    if (op == fotDelete || !pairs)
        return {};
    std::vector<std::string> sources;
    if (Exists(line))
        sources.push_back(line);
    for (size_t at = line.find(kPairSeparator); at != std::string::npos; at = line.find(kPairSeparator, at + 1))
        if (Exists(line.substr(0, at)))
            sources.push_back(line.substr(0, at));
    if (sources.size() < 2)
        return {};
    return std::string("Cannot ") + kVerbs[op] + " \"" + line + "\": it reads as more than one source and target (\"" +
           sources[0] + "\" and \"" + sources[1] + "\" both exist). Nothing was done.";
}

// "name (n).ext" beside target that does not exist yet.
fs::path FreeName(const fs::path& target, bool folder)
{
    const std::string stem = folder ? target.filename().string() : target.stem().string();
    const std::string ext = folder ? std::string() : target.extension().string();
    for (int n = kFirstCollisionNumber;; ++n) {
        fs::path candidate = target.parent_path() / (stem + " (" + std::to_string(n) + ")" + ext);
        if (!Exists(candidate))
            return candidate;
    }
}

// Whether both names reach one file or folder (links followed).
bool OneFile(const fs::path& a, const fs::path& b)
{
    std::error_code ec;
    return fs::equivalent(a, b, ec);
}

// Whether both name the same entry of the same folder ("a.txt" and "./a.txt", or through a
// link to the folder), as opposed to two names (links) of one file.
bool SameEntry(const fs::path& a, const fs::path& b)
{
    std::error_code ec;
    return a.filename() == b.filename() &&
           fs::weakly_canonical(fs::absolute(a, ec).parent_path(), ec) ==
               fs::weakly_canonical(fs::absolute(b, ec).parent_path(), ec);
}

bool IsLink(const fs::path& p)
{
    std::error_code ec;
    return fs::is_symlink(fs::symlink_status(p, ec));
}

bool IsPlainFile(const fs::path& p)
{
    std::error_code ec;
    return fs::is_regular_file(fs::symlink_status(p, ec));
}

// True when inner lies below outer (not when it is outer itself).
bool Within(const fs::path& inner, const fs::path& outer)
{
    std::error_code ec;
    const fs::path a = fs::weakly_canonical(inner, ec).lexically_normal();
    const fs::path b = fs::weakly_canonical(outer, ec).lexically_normal();
    auto [endB, endA] = std::mismatch(b.begin(), b.end(), a.begin(), a.end());
    return endB == b.end() && endA != a.end() && !endA->empty();
}

// One entry of an operation: a source and where it goes (empty for a delete).
struct TItem {
    fs::path Source;
    fs::path Target;
};

// The failure that ends an operation.
struct TFailure {
    int Code = 0;
    std::string Message;
};

class TRun;

// Carries the run through the block copy's progress callback.
class TCopyWatch : public Classes::TObject {
public:
    explicit TCopyWatch(TRun& run) : Run(run) {}
    TRun& Run;
    std::string Item;
    uint64_t Before = 0;  // bytes done before the current file
};

// One run of an operation over its entries.
class TRun {
public:
    TRun(TkitFileOperationType op, TkitFileOperationFlags options, std::string title)
        : op_(op), options_(options), title_(std::move(title))
    {
    }

    // 0, an errno value or kitFileOperationNoMatch; Message() says what failed.
    int Execute(const std::vector<std::string>& sources, const std::vector<std::string>& targets, bool pairs,
                const std::string& destFolder);
    const std::string& Message() const { return failure_.Message; }
    bool Cancelled() const { return cancelled_; }

    bool Progress(uint64_t done, const std::string& item)
    {
        if (!progress_)
            return true;
        const bool go = progress_->Update(done, total_, Has(fofSimpleProgress) ? std::string() : item);
        if (!go)
            cancelled_ = true;
        return go;
    }

private:
    bool Has(TkitFileOperationFlag flag) const { return (options_ & kitFileOperationFlag(flag)) != 0; }
    bool Plan(const std::vector<std::string>& sources, const std::vector<std::string>& targets, bool pairs,
              const std::string& destFolder);
    bool RefuseSharedTargets();
    std::vector<std::string> Expand(const std::string& source, bool& noMatch) const;
    uint64_t Measure(const fs::path& p) const;
    bool Fail(int code, const fs::path& entry, std::string reason = {});
    // A target that is another name of the source's own file: writing it would lose the source.
    bool FailOneFile(const fs::path& source, const fs::path& target)
    {
        return Fail(Kitsysutils::kitSameFileError, source, "the target " + Quoted(target) + " is the same file");
    }
    // A write to target that failed with code: the link rule's reason where it refused it.
    bool FailTarget(int code, const fs::path& source, const fs::path& target)
    {
        const bool linkRule = code == EACCES || code == ENOENT || code == ELOOP;
        const std::string why = linkRule ? Kitsysutils::kitWriteRefusal(target.string(), false) : std::string();
        return why.empty() ? Fail(code, source) : Fail(code, source, "the target " + Quoted(target) + " is refused: " + why);
    }
    bool Cancel();
    bool ConfirmDelete();
    bool Transfer(const TItem& item);
    bool CopyTree(const fs::path& source, const fs::path& target);
    bool CopyOneFile(const fs::path& source, const fs::path& target);
    bool MoveTree(const fs::path& source, const fs::path& target);
    // Gives copy, a file or tree just copied from source for a move across file systems, what
    // rename() would have kept, for every file, folder and link it holds: owner and group,
    // attributes and ACL, then mode.  false (the move failed, the source kept) where the system
    // would not let a copy have them, saying what.
    bool KeepWhatTheMovedHad(const fs::path& source, const fs::path& copy);
    bool Remove(const fs::path& source);
    bool RemoveTree(const fs::path& source);
    bool MoveToTrash(const fs::path& source);
    bool MakeParent(const fs::path& target);

    TkitFileOperationType op_;
    TkitFileOperationFlags options_;
    std::string title_;
    std::vector<TItem> items_;
    std::unique_ptr<ProgressDialog::TProgress> progress_;
    uint64_t total_ = 0;
    uint64_t done_ = 0;
    TFailure failure_;
    bool cancelled_ = false;
};

void CopyProgress(Classes::TObject* sender, uint64_t copied, uint64_t, bool& terminate)
{
    auto* watch = static_cast<TCopyWatch*>(sender);
    terminate = !watch->Run.Progress(watch->Before + copied, watch->Item);
}

bool TRun::Fail(int code, const fs::path& entry, std::string reason)
{
    if (reason.empty())
        reason = std::generic_category().message(code);
    failure_.Code = code;
    failure_.Message = std::string("Cannot ") + kVerbs[op_] + " " + Quoted(entry) + ": " + reason;
    return false;
}

bool TRun::Cancel()
{
    cancelled_ = true;
    failure_.Code = ECANCELED;
    failure_.Message = std::generic_category().message(ECANCELED);
    return false;
}

std::vector<std::string> TRun::Expand(const std::string& source, bool& noMatch) const
{
    noMatch = false;
    const fs::path path(source);
    const std::string mask = path.filename().string();
    // A name that exists is itself, whatever it holds; only a missing one is a mask.
    if (Exists(path) || !FileMasks::HasWildcards(mask))
        return {source};
    const fs::path folder = path.parent_path();
    std::vector<std::string> matches;
    std::error_code ec;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder.empty() ? fs::path(".") : folder, ec)) {
        const std::string name = entry.path().filename().string();
        if (!FileMasks::MatchesMask(name, mask, {.DotsExplicit = true}))
            continue;
        std::error_code typeError;
        if (Has(fofFilesOnly) && entry.is_directory(typeError))
            continue;
        matches.push_back((folder / name).string());
    }
    std::sort(matches.begin(), matches.end());
    noMatch = matches.empty();
    return matches;
}

bool TRun::Plan(const std::vector<std::string>& sources, const std::vector<std::string>& targets, bool pairs,
                const std::string& destFolder)
{
    bool anyNoMatch = false;
    for (size_t i = 0; i < sources.size(); ++i) {
        bool noMatch = false;
        for (const std::string& source : Expand(sources[i], noMatch)) {
            TItem item{source, {}};
            if (op_ == fotDelete) {
            } else if (pairs) {
                item.Target = Kitsysutils::kitGetFileNameMatchedMask(source, targets[i]);
            } else if (op_ == fotRename) {
                // One source and its new name; a relative name stays beside the source.
                item.Target = Kitsysutils::kitConcatRelativePath(fs::path(source).parent_path().string(), destFolder);
            } else {
                item.Target = fs::path(destFolder) / fs::path(source).filename();
            }
            items_.push_back(std::move(item));
        }
        anyNoMatch = anyNoMatch || noMatch;
    }
    if (items_.empty() && anyNoMatch) {
        failure_.Code = kitFileOperationNoMatch;
        return false;
    }
    if (op_ != fotDelete && !pairs && destFolder.empty())
        return Fail(EINVAL, items_.front().Source, "no destination folder given");
    if (op_ == fotRename && !pairs && items_.size() != 1)
        return Fail(EINVAL, items_.front().Source, "renaming takes one source and its new name");
    return op_ == fotDelete || Has(fofRenameCollision) || RefuseSharedTargets();
}

bool TRun::RefuseSharedTargets()
{
    // Two entries sent to one name: the second would replace what the first just put there,
    // and a move would lose the first for good.  Refused before anything is done.
    std::map<fs::path, const TItem*> seen;
    for (const TItem& item : items_) {
        const fs::path key = fs::absolute(item.Target).lexically_normal();
        const auto [at, fresh] = seen.emplace(key, &item);
        if (!fresh)
            return Fail(EINVAL, item.Source,
                        "its target " + Quoted(item.Target) + " is also the target of " + Quoted(at->second->Source));
    }
    return true;
}

uint64_t TRun::Measure(const fs::path& p) const
{
    std::error_code ec;
    const fs::file_status status = fs::symlink_status(p, ec);
    if (fs::is_regular_file(status))
        return fs::file_size(p, ec);
    uint64_t sum = 0;
    if (fs::is_directory(status))
        for (const fs::directory_entry& entry : fs::recursive_directory_iterator(p, ec)) {
            std::error_code fileError;
            if (entry.is_regular_file(fileError) && !entry.is_symlink(fileError))
                sum += entry.file_size(fileError);
        }
    return sum;
}

int TRun::Execute(const std::vector<std::string>& sources, const std::vector<std::string>& targets, bool pairs,
                  const std::string& destFolder)
{
    if (!Plan(sources, targets, pairs, destFolder))
        return failure_.Code;
    if (op_ == fotDelete && !ConfirmDelete())
        return failure_.Code;
    // Copies and moves count bytes (a move to another file system copies them; one within its
    // file system does all of an entry's at once); deletes and renames count entries.
    const bool countsBytes = op_ == fotCopy || op_ == fotMove;
    std::vector<uint64_t> sizes;
    for (const TItem& item : items_)
        sizes.push_back(countsBytes ? Measure(item.Source) : 1);
    for (uint64_t size : sizes)
        total_ += size;
    if (!Has(fofSilent))
        progress_ = ProgressDialog::BeginProgress(title_.empty() && !Has(fofSimpleProgress) ? kProgressTitles[op_]
                                                                                             : title_);
    for (size_t i = 0; i < items_.size(); ++i) {
        const TItem& item = items_[i];
        if (!Progress(done_, item.Source.string())) {
            Cancel();
            return failure_.Code;
        }
        const uint64_t before = done_;
        const bool ok = op_ == fotDelete ? Remove(item.Source) : Transfer(item);
        if (!ok)
            return failure_.Code;
        done_ = before + sizes[i];
    }
    if (!Progress(total_, {})) {
        Cancel();
        return failure_.Code;
    }
    return 0;
}

bool TRun::ConfirmDelete()
{
    if (Has(fofNoConfirmation))
        return true;
    const std::string what =
        items_.size() == 1 ? Quoted(items_.front().Source.filename()) : "these " + std::to_string(items_.size()) + " items";
    const std::string question = Has(fofAllowUndo) ? "Are you sure you want to move " + what + " to the Trash?"
                                                   : "Are you sure you want to delete " + what + " for good?";
    if (Dialogs::MessageDlg(question, Dialogs::TMsgDlgType::mtConfirmation, Dialogs::mbYes | Dialogs::mbNo) ==
        Dialogs::mrYes)
        return true;
    return Cancel();
}

bool TRun::MakeParent(const fs::path& target)
{
    const fs::path parent = target.parent_path();
    // A folder there, through links too: the write that follows judges those by the rule.
    std::error_code ec;
    if (parent.empty() || fs::is_directory(parent, ec))
        return true;
    if (!Has(fofNoConfirmMkDir) && !Has(fofNoConfirmation) &&
        Dialogs::MessageDlg("The folder " + Quoted(parent) + " does not exist. Create it?",
                            Dialogs::TMsgDlgType::mtConfirmation, Dialogs::mbYes | Dialogs::mbNo) != Dialogs::mrYes)
        return Cancel();
    // Each folder made by descriptor, every step walked by the path rule first: another user's
    // link on the way is refused before any folder is made through it.
    std::string why;
    if (const int failure = FileModel::MakeFolders(parent.string(), kNewFolderMode, nullptr, &why); failure != 0)
        return why.empty() ? Fail(failure, parent) : Fail(failure, target, "the folder " + Quoted(parent) + " is refused: " + why);
    return true;
}

bool TRun::Transfer(const TItem& item)
{
    const fs::path& source = item.Source;
    fs::path target = item.Target;
    if (!Exists(source))
        return Fail(ENOENT, source);
    const bool folder = IsFolder(source);
    if (folder && Within(target, source))
        return Fail(EINVAL, source, "a folder cannot go into itself");
    if (!MakeParent(target))
        return false;
    if (Exists(target)) {
        if (OneFile(source, target)) {
            if (!SameEntry(source, target))
                return FailOneFile(source, target);
            if (op_ != fotCopy)
                return true;  // already where it should go
            target = FreeName(target, folder);
        } else if (Has(fofRenameCollision)) {
            target = FreeName(target, folder);
        } else {
            if (!Has(fofNoConfirmation)) {
                const int answer = Dialogs::MessageDlg(
                    Quoted(target) + " already exists. Replace it?", Dialogs::TMsgDlgType::mtConfirmation,
                    Dialogs::mbYesNoCancel);
                if (answer == Dialogs::mrNo)
                    return true;  // this entry is skipped, the rest go on
                if (answer != Dialogs::mrYes)
                    return Cancel();
            }
            if (IsFolder(target) != folder)
                return Fail(folder ? ENOTDIR : EISDIR, target);
        }
    }
    return op_ == fotCopy ? CopyTree(source, target) : MoveTree(source, target);
}

bool TRun::CopyTree(const fs::path& source, const fs::path& target)
{
    std::error_code ec;
    const fs::file_status status = fs::symlink_status(source, ec);
    if (fs::is_symlink(status)) {
        // A link is copied as a link, never followed (a link to a parent would never end).
        const fs::path to = fs::read_symlink(source, ec);
        if (ec)
            return Fail(ec.value(), source);
        if (Exists(target) && !IsFolder(target) && FileModel::RemoveByRule(target.string()) != 0)
            return Fail(errno, target);
        FileModel::TPlace place;
        if (const int failure = FileModel::Reach(target.string(), place, FileModel::TLastStep::Keep); failure != 0)
            return FailTarget(failure, source, target);
        const int made = FileModel::MakeLinkAt(to.string(), place.Folder.Get(), place.Name);
        return made == 0 ? true : Fail(made, target);
    }
    if (fs::is_regular_file(status))
        return CopyOneFile(source, target);
    if (!fs::is_directory(status))
        return Fail(ENOTSUP, source, "only files, folders and links can be copied");
    if (!IsFolder(target)) {
        if (Exists(target))
            return Fail(ENOTDIR, target);
        const fs::file_status from = fs::status(source, ec);
        std::string why;
        const int made = ec ? ec.value()
                            : FileModel::MakeFolders(target.string(), static_cast<mode_t>(from.permissions()) & kFolderBits,
                                                     nullptr, &why);
        if (made != 0)
            return why.empty() ? Fail(made, target) : Fail(made, source, "the target " + Quoted(target) + " is refused: " + why);
    }
    std::vector<fs::path> children;
    for (const fs::directory_entry& entry : fs::directory_iterator(source, ec))
        children.push_back(entry.path());
    if (ec)
        return Fail(ec.value(), source);
    std::sort(children.begin(), children.end());
    for (const fs::path& child : children) {
        const fs::path childTarget = target / child.filename();
        if (Exists(childTarget) && IsFolder(childTarget) != IsFolder(child))
            return Fail(IsFolder(child) ? ENOTDIR : EISDIR, childTarget);
        if (!CopyTree(child, childTarget))
            return false;
    }
    return true;
}

bool TRun::CopyOneFile(const fs::path& source, const fs::path& target)
{
    // Into a fresh file beside the target (through a link, beside the file it names), renamed
    // over it at the end: a failed or cancelled copy leaves the old target whole and no half
    // file, and a replaced file keeps its mode and owner.
    TCopyWatch watch(*this);
    watch.Item = source.string();
    watch.Before = done_;
    if (!Kitsysutils::kitReplaceFileEx(source.string(), target.string(), 0, CopyProgress, &watch)) {
        const int code = errno;
        return code == ECANCELED ? Cancel() : FailTarget(code, source, target);
    }
    std::error_code ec;
    done_ += fs::file_size(target, ec);  // the next file of a folder counts on from here
    return true;
}

bool TRun::KeepWhatTheMovedHad(const fs::path& source, const fs::path& copy)
{
    FileModel::TPlace from;
    if (const int failure = FileModel::Reach(source.string(), from, FileModel::TLastStep::Keep); failure != 0)
        return Fail(failure, source);
    struct stat st {};
    if (::fstatat(from.Folder.Get(), from.Name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return Fail(errno, source);
    if (S_ISLNK(st.st_mode)) {
        // A link has its owner alone to keep.
        FileModel::TPlace to;
        if (const int failure = FileModel::Reach(copy.string(), to, FileModel::TLastStep::Keep); failure != 0)
            return Fail(failure, copy);
        FileModel::KeepOwnerOfMovedLink(from, to);
        return true;
    }
    const bool folder = S_ISDIR(st.st_mode);
    if (folder) {
        // The entries first: a folder's own mode may keep this user from changing them.
        std::error_code ec;
        std::vector<fs::path> children;
        for (const fs::directory_entry& entry : fs::directory_iterator(source, ec))
            children.push_back(entry.path());
        if (ec)
            return Fail(ec.value(), source);
        for (const fs::path& child : children)
            if (!KeepWhatTheMovedHad(child, copy / child.filename()))
                return false;
    }
    const FileModel::TDescriptor fd(
        FileModel::OpenByRule(copy.string(), O_RDONLY | O_NONBLOCK | (folder ? O_DIRECTORY : 0), 0,
                              FileModel::TLastStep::Keep));
    if (!fd)
        return Fail(errno, copy);
    std::string notKept;
    if (const int failure = FileModel::KeepWhatTheMovedHad(fd.Get(), from, notKept); failure != 0)
        return Fail(failure, copy);
    if (!notKept.empty())
        return Fail(EPERM, source,
                    "the copy " + Quoted(copy) + " could not keep " + notKept +
                        " on the other file system, so the original was left where it is");
    return true;
}

bool TRun::MoveTree(const fs::path& source, const fs::path& target)
{
    std::error_code ec;
    if (IsFolder(source) && IsFolder(target)) {
        // Into an existing folder: entry by entry, then the emptied source goes.
        std::vector<fs::path> children;
        for (const fs::directory_entry& entry : fs::directory_iterator(source, ec))
            children.push_back(entry.path());
        if (ec)
            return Fail(ec.value(), source);
        for (const fs::path& child : children) {
            const fs::path childTarget = target / child.filename();
            if (Exists(childTarget) && IsFolder(childTarget) != IsFolder(child))
                return Fail(IsFolder(child) ? ENOTDIR : EISDIR, childTarget);
            if (!MoveTree(child, childTarget))
                return false;
        }
        return FileModel::RemoveByRule(source.string(), AT_REMOVEDIR) == 0 ? true : Fail(errno, source);
    }
    // rename() of one file onto another of its names does nothing and succeeds, leaving the
    // source where it was.
    if (Exists(target) && OneFile(source, target))
        return FailOneFile(source, target);
    // A file moved onto a link goes where the link leads, by the link rule, as a copy does:
    // so the result is the same whether rename() does the move or a copy across file
    // systems, and another user's link sends nothing anywhere.
    const bool file = IsPlainFile(source);
    fs::path to = target;
    if (file && IsLink(target)) {
        const std::string reached = Kitsysutils::kitWriteTarget(target.string());
        if (reached.empty())
            return FailTarget(errno, source, target);
        to = reached;
    }
    // A rename would take over another user's file (or a pipe) as readily as any: refused as
    // the replacing writer refuses it.
    if (file && Exists(to) && !FileModel::ReplaceRefusal(to.string()).empty())
        return FailTarget(EACCES, source, target);
    if (FileModel::RenameByRule(source.string(), to.string()) == 0)
        return true;
    if (errno == EACCES && !FileModel::PathRuleRefusal(to.string(), FileModel::TLastStep::Keep).empty())
        return FailTarget(EACCES, source, target);
    if (errno != EXDEV)
        return Fail(errno, source);
    // Another file system: copy, then remove the source once the copy is whole.  The moved
    // file keeps its own permissions, attributes and ACL, as rename() keeps them (a hidden
    // file stays hidden).
    if (!CopyTree(source, to))
        return false;
    if (!KeepWhatTheMovedHad(source, to))
        return false;
    return RemoveTree(source);
}

bool TRun::MoveToTrash(const fs::path& source)
{
    // Any name goes: the Trash's description carries its bytes percent-encoded.
    std::string reason;
    // Not made normal by its letters: "d/link/../x" is where the system reads it, beside what
    // the link names.
    const int code = kitComponents::MoveToTrash(fs::absolute(source).string(), reason);
    return code == 0 ? true : Fail(code, source, reason);
}

bool TRun::Remove(const fs::path& source)
{
    if (!Exists(source))
        return Fail(ENOENT, source);
    if (Has(fofAllowUndo))
        return MoveToTrash(source);
    return RemoveTree(source);
}

bool TRun::RemoveTree(const fs::path& source)
{
    // Its folder reached by the path rule: another user's link on the way takes nothing of this
    // user's with it.
    FileModel::TPlace place;
    if (const int failure = FileModel::Reach(source.string(), place, FileModel::TLastStep::Keep); failure != 0)
        return Fail(failure, source, FileModel::PathRuleRefusal(source.string(), FileModel::TLastStep::Keep));
    // By descriptors from the folder reached: nothing inside is followed, no mount left.
    std::string why;
    const int failure = FileModel::RemoveTreeAt(place.Folder.Get(), place.Name, &why);
    return failure == 0 ? true : Fail(failure, source, why);
}

}  // namespace

TkitFileOperation::TkitFileOperation(Classes::TComponent* owner)
    : TkitComponent(owner), fileList_(std::make_unique<StringLists::TStringList>())
{
}

TkitFileOperation::~TkitFileOperation() = default;

bool TkitFileOperation::PairsMode(TkitFileOperationType op) const
{
    for (int i = 0; i < fileList_->Count(); ++i)
        if (ReadLine(fileList_->Get(i), op).Target)
            return true;
    return false;
}

void TkitFileOperation::BuildLists(std::vector<std::string>& Sources, std::vector<std::string>& Targets,
                                   TkitFileOperationType op) const
{
    Sources.clear();
    Targets.clear();
    const bool pairs = PairsMode(op);
    for (int i = 0; i < fileList_->Count(); ++i) {
        const std::string line = fileList_->Get(i);
        if (line.empty())
            continue;
        const TLine read = ReadLine(line, op);
        if (!pairs) {
            Sources.push_back(read.Source);
            continue;
        }
        if (read.Source.empty())
            continue;  // a pair without a source would shift every later target
        Sources.push_back(read.Source);
        const std::string target = Kitsysutils::kitConcatRelativePath(DestFolder, read.Target.value_or(std::string()));
        // A mask's target is completed from each of its matches' names when the mask is
        // expanded; completed from the mask itself, every match would get one name.
        Targets.push_back(FileMasks::HasWildcards(fs::path(read.Source).filename().string())
                              ? target
                              : Kitsysutils::kitGetFileNameMatchedMask(read.Source, target));
    }
    if (!pairs)
        Targets.push_back(DestFolder);
}

bool TkitFileOperation::ExecuteOperation(TkitFileOperationType op)
{
    lastResult_ = 0;
    lastMessage_.clear();
    if (fileList_->Count() == 0)
        return true;
    std::vector<std::string> sources, targets;
    BuildLists(sources, targets, op);
    if (sources.empty())
        return true;
    TRun run(op, Options, ProgressTitle);
    const bool pairs = PairsMode(op);
    for (int i = 0; i < fileList_->Count() && lastMessage_.empty(); ++i)
        lastMessage_ = Ambiguity(fileList_->Get(i), op, pairs);
    if (!lastMessage_.empty()) {
        lastResult_ = EINVAL;
    } else {
        lastResult_ = run.Execute(sources, targets, pairs, DestFolder);
        lastMessage_ = run.Message();
    }
    if (lastResult_ == 0 || lastResult_ == kitFileOperationNoMatch)
        return lastResult_ == 0;
    if (!run.Cancelled() && (Options & kitFileOperationFlag(fofNoErrorUI)) == 0)
        Dialogs::MessageDlg(lastMessage_, Dialogs::TMsgDlgType::mtError, Dialogs::mbOK);
    (void)Error(GetSystemError(lastResult_));
    return false;
}

std::string TkitFileOperation::GetSystemError(int code)
{
    if (code == 0)
        return {};
    return std::generic_category().message(code);
}

bool TkitFileOperation::Error(const std::string& text)
{
    bool handled = false;
    if (OnError)
        OnError(this, text, handled);
    return handled;
}

bool TkitFileOperation::ReadProperty(const std::string& name, Classes::TReader& reader)
{
    if (Strings::SameTextAscii(name, "FileList.Text")) {
        fileList_->Clear();
        for (const std::string& line : kitControls::kitSplitItemLines(reader.ReadString()))
            fileList_->Add(line);
    } else if (Strings::SameTextAscii(name, "DestFolder")) {
        DestFolder = reader.ReadString();
    } else if (Strings::SameTextAscii(name, "ProgressTitle")) {
        ProgressTitle = reader.ReadString();
    } else if (Strings::SameTextAscii(name, "Operation")) {
        Operation = static_cast<TkitFileOperationType>(reader.ReadEnum(kOperationNames));
    } else if (Strings::SameTextAscii(name, "Options")) {
        TkitFileOperationFlags options = 0;
        for (const std::string& item : reader.ReadSet()) {
            size_t i = 0;
            while (i < kFlagCount && !Strings::SameTextAscii(item, kFlagNames[i]))
                ++i;
            if (i == kFlagCount)
                reader.PropertyError("unknown option " + item);
            options |= 1u << i;
        }
        Options = options;
    } else {
        return TkitComponent::ReadProperty(name, reader);
    }
    return true;
}

void TkitFileOperation::WriteProperties(Classes::TWriter& writer) const
{
    TkitComponent::WriteProperties(writer);
    if (fileList_->Count() > 0) {
        std::vector<std::string> lines;
        for (int i = 0; i < fileList_->Count(); ++i)
            lines.push_back(fileList_->Get(i));
        writer.WriteString("FileList.Text", kitControls::kitJoinItemLines(lines));
    }
    if (!DestFolder.empty())
        writer.WriteString("DestFolder", DestFolder);
    if (!ProgressTitle.empty())
        writer.WriteString("ProgressTitle", ProgressTitle);
    if (Operation != fotCopy)
        writer.WriteIdent("Operation", kOperationNames[Operation]);
    if (Options != kitDefaultFileOperationOptions) {
        std::vector<std::string> items;
        for (size_t i = 0; i < kFlagCount; ++i)
            if (Options & (1u << i))
                items.emplace_back(kFlagNames[i]);
        writer.WriteSet("Options", items);
    }
}

}  // namespace kitComponents
