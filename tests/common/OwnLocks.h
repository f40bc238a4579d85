// The byte-range locks this process holds on one file, as the kernel lists them for each of the
// process's own descriptors (/proc/self/fdinfo, "lock:" lines).  The machine-wide listing that
// lslocks reads (/proc/locks) is read a page at a time, and a lock that other processes take or
// drop meanwhile shifts the rest, so a lock of ours can be skipped; our own descriptors' lists
// change only with what this process does.
#pragma once

#include <dirent.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace OwnLocks {

// One line "TYPE MODE START END" for each lock this process holds on path through any of its
// descriptors (e.g. "OFDLCK WRITE 2000000001 2000000042"; an end of "EOF" runs to the file's
// end), in the order the descriptors and their locks are listed.  Empty when path cannot be
// read or holds none.
inline std::vector<std::string> On(const std::string& path)
{
    std::vector<std::string> found;
    struct stat file {};
    if (::stat(path.c_str(), &file) != 0)
        return found;
    DIR* fds = ::opendir("/proc/self/fd");
    if (!fds)
        return found;
    while (const dirent* entry = ::readdir(fds)) {
        struct stat open {};
        const std::string fd = entry->d_name;
        if (fd == "." || fd == ".." || ::stat(("/proc/self/fd/" + fd).c_str(), &open) != 0 ||
            open.st_dev != file.st_dev || open.st_ino != file.st_ino)
            continue;
        // "lock:\t1: OFDLCK ADVISORY  WRITE -1 08:01:1234 2000000001 2000000042"
        std::ifstream info("/proc/self/fdinfo/" + fd);
        for (std::string line; std::getline(info, line);) {
            if (!line.starts_with("lock:"))
                continue;
            std::istringstream words(line.substr(5));
            std::string number, type, advisory, mode, owner, device, start, end;
            if (words >> number >> type >> advisory >> mode >> owner >> device >> start >> end)
                found.push_back(type + " " + mode + " " + start + " " + end);
        }
    }
    ::closedir(fds);
    return found;
}

}  // namespace OwnLocks
