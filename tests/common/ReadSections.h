// Whether this process holds a read section on a table: a reader holds a shared lock on the
// semaphore file's reader byte (Tzndx::SemaphoreReaderOffset) and writes nothing there, so the
// kernel's list of our own locks is what tells.
#pragma once

#include <sys/stat.h>

#include <sstream>
#include <string>

#include "engine/index/Tzndx.h"
#include "tests/common/OwnLocks.h"

namespace ReadSections {

// The read sections this process holds on the table whose semaphore file is semaphore (0 or 1:
// nested sections share one lock); -1 where the semaphore file is missing.
inline int ReadersInSection(const std::string& semaphore)
{
    struct stat st {};
    if (::stat(semaphore.c_str(), &st) != 0)
        return -1;
    int held = 0;
    for (const std::string& line : OwnLocks::On(semaphore)) {
        std::istringstream in(line);
        std::string type, mode, start, end;
        in >> type >> mode >> start >> end;
        held += mode == "READ" && start == std::to_string(Tzndx::SemaphoreReaderOffset);
    }
    return held;
}

}  // namespace ReadSections
