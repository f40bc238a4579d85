/*
 * Finds out whether locks taken on a file reach other computers, and words the reason when they do
 * not. The overload taking an open file gathers facts from the installed probe or, failing that,
 * from fstatfs and /proc/self/mountinfo; the other overload judges them by magic number and mount
 * options. An empty answer means no reason was found, which also covers a closed file or a failed
 * query.
 */
#include "framework/runtime/files/FileModel.h"

#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/vfs.h>

#include <fstream>
#include <sstream>
#include <vector>

namespace FileModel {

namespace {

TMountFactsProbe gProbe = nullptr;

// Compares whole comma-separated options, with or without a value: "nolock" matches "nolock" and
// "nolock=1", but not "nolocks".
bool HasOption(const std::string& options, const std::string& wanted)
{
    std::istringstream in(options);
    for (std::string option; std::getline(in, option, ',');)
        if (option == wanted || option.rfind(wanted + "=", 0) == 0)
            return true;
    return false;
}

std::string OptionValue(const std::string& options, const std::string& name)
{
    std::istringstream in(options);
    for (std::string option; std::getline(in, option, ',');)
        if (option.rfind(name + "=", 0) == 0)
            return option.substr(name.size() + 1);
    return {};
}

// The line of /proc/self/mountinfo for the device: type and options (mount and superblock).
std::optional<TMountFacts> MountOf(dev_t device)
{
    std::ifstream in("/proc/self/mountinfo");
    const std::string wanted = std::to_string(major(device)) + ":" + std::to_string(minor(device));
    for (std::string line; std::getline(in, line);) {
        // ID PARENT MAJOR:MINOR ROOT MOUNTPOINT OPTIONS [OPTIONAL...] - TYPE SOURCE SUPEROPTIONS
        std::istringstream fields(line);
        std::vector<std::string> f;
        for (std::string w; fields >> w;)
            f.push_back(w);
        // Ten is the shortest full line: six fixed fields, the dash and three after it.
        if (f.size() < 10 || f[2] != wanted)
            continue;
        // The optional fields vary in number, so the dash is searched for from index 6, the first
        // place it can stand.
        std::size_t dash = 6;
        while (dash < f.size() && f[dash] != "-")
            ++dash;
        if (dash + 3 >= f.size())
            continue;
        TMountFacts facts;
        facts.Type = f[dash + 1];
        facts.Options = f[5] + "," + f[dash + 3];
        return facts;
    }
    return std::nullopt;
}

}  // namespace

std::string WhyLocksStayLocal(const TMountFacts& facts)
{
    const std::string type = facts.Type.empty() ? "this file system" : facts.Type;
    const std::string stays = "locks on " + type + " stay on this computer";
    switch (facts.Magic) {
    case FUSE_SUPER_MAGIC:
        // A FUSE file system on a local disk (ntfs-3g, exfat) has no other computers; the
        // others (sshfs, rclone, s3fs ...) reach files that other computers reach too, and
        // the kernel keeps their locks to itself.
        return facts.Type == "fuseblk" ? std::string() : stays;
    case NFS_SUPER_MAGIC: {
        const std::string local = OptionValue(facts.Options, "local_lock");
        if (HasOption(facts.Options, "nolock"))
            return stays + " (mounted with nolock)";
        // local_lock=flock falls through to the empty answer, since it leaves POSIX locks shared.
        if (local == "all" || local == "posix")
            return stays + " (mounted with local_lock=" + local + ")";
        return {};
    }
    case CIFS_SUPER_MAGIC:
    case SMB2_SUPER_MAGIC:
    case SMB_SUPER_MAGIC:
        return HasOption(facts.Options, "nobrl") ? stays + " (mounted with nobrl)" : std::string();
    case AFS_SUPER_MAGIC:
    case AFS_FS_MAGIC:
    case CODA_SUPER_MAGIC: return stays;
    default: return {};
    }
}

std::string WhyLocksStayLocal(const TFile& file)
{
    if (!file.IsOpen())
        return {};
    std::optional<TMountFacts> facts = gProbe ? gProbe(file) : std::nullopt;
    if (!facts) {
        struct statfs fs {};
        struct stat st {};
        if (::fstatfs(file.Handle(), &fs) != 0 || ::fstat(file.Handle(), &st) != 0)
            return {};
        // With no matching mount line, type and options stay empty: the magic number still
        // decides, and a FUSE mount then counts as local-only.
        facts = MountOf(st.st_dev).value_or(TMountFacts{});
        // Where long has 32 bits, going through unsigned long keeps a magic with its top bit set,
        // such as 0xFF534D42 for CIFS, from being sign-extended and missing its case.
        facts->Magic = static_cast<uint64_t>(static_cast<unsigned long>(fs.f_type));
    }
    return WhyLocksStayLocal(*facts);
}

void SetMountFactsProbe(TMountFactsProbe probe) { gProbe = probe; }

}  // namespace FileModel
