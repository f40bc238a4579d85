// The scratch folder of a fuzz driver's process: made at the first use under $TMPDIR (or /tmp)
// with a name no other run shares, and removed with everything in it when the process ends
// normally (the replay driver's end, or libFuzzer's after -runs or -max_total_time).  A crash
// leaves it for the one who looks into the crash.
#pragma once

#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

namespace FuzzScratch {

// The folder, "<tmp>/fg-fuzz-<target>-XXXXXX"; REQUIRES: target names the driver (letters).
inline const std::string& Folder(const char* target)
{
    // Never destroyed: the removal at exit runs after the statics are gone.
    static const std::string& folder = *[target] {
        const char* tmp = std::getenv("TMPDIR");
        auto* pattern = new std::string(std::string(tmp && *tmp ? tmp : "/tmp") + "/fg-fuzz-" + target + "-XXXXXX");
        if (!::mkdtemp(pattern->data()))
            std::abort();  // no scratch folder, no run: nothing to test
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(Folder(""), ignored);
        });
        return pattern;
    }();
    return folder;
}

// A file in the folder.
inline std::string File(const char* target, const std::string& name) { return Folder(target) + "/" + name; }

}  // namespace FuzzScratch
