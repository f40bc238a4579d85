// Runs an independent peer (Debian's Python) from a test and collects what it prints.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>
#include <sys/wait.h>
#include <unistd.h>

namespace PeerProcess {

constexpr const char* kPython = "/usr/bin/python3";

// A peer that takes open-file-description locks as this program's file model does.
// Commands: open PATH | close | share shared|exclusive | lock OFF LEN | rdlock OFF LEN |
// unlock OFF LEN | test OFF LEN (would a write lock be granted? released at once) | size.
// Answers: ok, refused, or a number.  "open" takes no share byte, so the peer also reaches
// files held exclusively.
constexpr const char* kOfdLockPeer = R"(
import fcntl, os, struct, sys
SHARE_BYTE = 1 << 62
fd = None
def lock(kind, offset, length):
    try:
        fcntl.fcntl(fd, fcntl.F_OFD_SETLK, struct.pack('hhqqi', kind, 0, offset, length, 0))
        return 'ok'
    except OSError:
        return 'refused'
for line in sys.stdin:
    w = line.split()
    if w[0] == 'open':
        fd = os.open(w[1], os.O_RDWR); r = 'ok'
    elif w[0] == 'close':
        os.close(fd); fd = None; r = 'ok'
    elif w[0] == 'share':
        r = lock(fcntl.F_RDLCK if w[1] == 'shared' else fcntl.F_WRLCK, SHARE_BYTE, 1)
    elif w[0] == 'lock':
        r = lock(fcntl.F_WRLCK, int(w[1]), int(w[2]))
    elif w[0] == 'rdlock':
        r = lock(fcntl.F_RDLCK, int(w[1]), int(w[2]))
    elif w[0] == 'unlock':
        r = lock(fcntl.F_UNLCK, int(w[1]), int(w[2]))
    elif w[0] == 'test':
        r = lock(fcntl.F_WRLCK, int(w[1]), int(w[2]))
        if r == 'ok':
            lock(fcntl.F_UNLCK, int(w[1]), int(w[2]))
    elif w[0] == 'size':
        r = str(os.fstat(fd).st_size)
    else:
        r = 'unknown'
    print(r, flush=True)
)";

// Peers print texts as lower-case hex, so that any byte (line breaks, quotes, bytes that are no
// UTF-8) comes through a line unchanged: Hex is the form to compare with, Unhex reads it back.
inline std::string Hex(std::string_view s)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : s) {
        out += digits[c >> 4];
        out += digits[c & 0xF];
    }
    return out;
}

inline std::string Unhex(const std::string& s)
{
    std::string out;
    for (size_t i = 0; i + 1 < s.size(); i += 2)
        out += static_cast<char>(std::stoi(s.substr(i, 2), nullptr, 16));
    return out;
}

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

#include <spawn.h>
#include <fcntl.h>

extern char** environ;

namespace PeerProcess {

// A Python peer that keeps running: the test sends it one command a line and reads one
// answer a line.  Closing (or destroying) it ends the peer, which drops what it held.
class TPeer {
public:
    explicit TPeer(const std::string& script)
    {
        scriptPath_ = "/tmp/fg-peer-XXXXXX";
        int fd = ::mkstemp(scriptPath_.data());
        if (fd < 0)
            return;
        bool written = ::write(fd, script.data(), script.size()) == static_cast<ssize_t>(script.size());
        ::close(fd);
        int toPeer[2], fromPeer[2];
        if (!written || ::pipe2(toPeer, O_CLOEXEC) != 0)
            return;
        if (::pipe2(fromPeer, O_CLOEXEC) != 0) {
            ::close(toPeer[0]);
            ::close(toPeer[1]);
            return;
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, toPeer[0], 0);
        posix_spawn_file_actions_adddup2(&actions, fromPeer[1], 1);
        char* argv[] = {const_cast<char*>(kPython), scriptPath_.data(), nullptr};
        if (::posix_spawn(&pid_, kPython, &actions, nullptr, argv, environ) != 0)
            pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        ::close(toPeer[0]);
        ::close(fromPeer[1]);
        in_ = toPeer[1];
        out_ = ::fdopen(fromPeer[0], "r");
    }
    ~TPeer() { Close(); }
    TPeer(const TPeer&) = delete;
    TPeer& operator=(const TPeer&) = delete;

    bool Running() const { return pid_ > 0 && out_; }

    // Sends one command line, returns the peer's answer line (empty when it has gone).
    std::string Ask(const std::string& command)
    {
        if (!Running())
            return {};
        std::string line = command + "\n";
        if (::write(in_, line.data(), line.size()) != static_cast<ssize_t>(line.size()))
            return {};
        char buf[512];
        if (!std::fgets(buf, sizeof buf, out_))
            return {};
        std::string answer(buf);
        while (!answer.empty() && (answer.back() == '\n' || answer.back() == '\r'))
            answer.pop_back();
        return answer;
    }

    void Close()
    {
        if (in_ >= 0)
            ::close(in_);
        in_ = -1;
        if (out_)
            std::fclose(out_);
        out_ = nullptr;
        if (pid_ > 0) {
            int status = 0;
            ::waitpid(pid_, &status, 0);
        }
        pid_ = -1;
        if (!scriptPath_.empty())
            ::unlink(scriptPath_.c_str());
        scriptPath_.clear();
    }

private:
    std::string scriptPath_;
    pid_t pid_ = -1;
    int in_ = -1;
    FILE* out_ = nullptr;
};

}  // namespace PeerProcess
