// Extended attributes and access ACLs as the kernel stores them, for tests that check a writer
// keeps them (read and built as raw attributes: no ACL tool is needed).
#pragma once

#include <sys/types.h>
#include <sys/xattr.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace Xattrs {

// An attribute's bytes, or "(none: ...)" with the reason where it cannot be read.
inline std::string Attribute(const std::filesystem::path& p, const char* name)
{
    std::vector<char> value(4096);
    const ssize_t got = ::lgetxattr(p.c_str(), name, value.data(), value.size());
    if (got < 0)
        return std::string("(none: ") + std::strerror(errno) + ")";
    return std::string(value.data(), static_cast<std::size_t>(got));
}

// An access ACL (system.posix_acl_access) as the kernel stores it: a version word, then (tag,
// permissions, id) entries in the order of their tags: the owner, one named user, the group,
// the mask rwx and others nothing.  Permissions as in a mode's digit (rw- = 6).
inline std::vector<char> AccessAcl(uint16_t owner, uid_t user, uint16_t userPermissions, uint16_t group)
{
    constexpr uint32_t kVersion = 2;
    constexpr uint32_t kNoId = 0xFFFFFFFF;
    enum : uint16_t { kUserObj = 0x01, kUser = 0x02, kGroupObj = 0x04, kMask = 0x10, kOther = 0x20 };
    constexpr uint16_t kAll = 7;
    struct TEntry {
        uint16_t Tag, Permissions;
        uint32_t Id;
    };
    const TEntry entries[] = {{kUserObj, owner, kNoId},
                              {kUser, userPermissions, static_cast<uint32_t>(user)},
                              {kGroupObj, group, kNoId},
                              {kMask, kAll, kNoId},
                              {kOther, 0, kNoId}};
    std::vector<char> bytes(sizeof kVersion);
    std::memcpy(bytes.data(), &kVersion, sizeof kVersion);
    for (const TEntry& e : entries) {
        const std::size_t at = bytes.size();
        bytes.resize(at + 8);
        std::memcpy(bytes.data() + at, &e.Tag, 2);
        std::memcpy(bytes.data() + at + 2, &e.Permissions, 2);
        std::memcpy(bytes.data() + at + 4, &e.Id, 4);
    }
    return bytes;
}

}  // namespace Xattrs
