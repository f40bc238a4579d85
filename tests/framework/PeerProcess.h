// Runs an independent peer (Debian's Python) from a test and collects what it prints.
#pragma once

#include <cstdio>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace PeerProcess {

constexpr const char* kPython = "/usr/bin/python3";

inline bool PythonAvailable() { return ::access(kPython, X_OK) == 0; }

// Runs script with Debian's Python (arguments appended), returns its standard output;
// exitCode receives its exit status.
inline std::string RunPython(const std::string& script, const std::string& args, int& exitCode)
{
    std::string scriptPath = "/tmp/fg-peer-XXXXXX";
    int fd = ::mkstemp(scriptPath.data());
    if (fd < 0) {
        exitCode = -1;
        return {};
    }
    ssize_t written = ::write(fd, script.data(), script.size());
    ::close(fd);
    std::string out;
    if (written == static_cast<ssize_t>(script.size())) {
        std::string cmd = std::string(kPython) + " " + scriptPath + " " + args;
        FILE* p = ::popen(cmd.c_str(), "r");
        if (p) {
            char buf[4096];
            std::size_t n;
            while ((n = std::fread(buf, 1, sizeof buf, p)) > 0)
                out.append(buf, n);
            int status = ::pclose(p);
            exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        } else {
            exitCode = -1;
        }
    } else {
        exitCode = -1;
    }
    ::unlink(scriptPath.c_str());
    return out;
}

}  // namespace PeerProcess
