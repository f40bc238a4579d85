// A chain of folders whose full name grows past what the system takes (PATH_MAX), for tests of
// folders that cannot be watched: made and removed through descriptors, since no path names
// its far end.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

class TooDeepChain {
public:
    TooDeepChain(const std::filesystem::path& parent, int levels) : level_(250, 'd')
    {
        fds_.push_back(::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        for (int i = 0; i < levels && fds_.back() >= 0; ++i) {
            if (::mkdirat(fds_.back(), level_.c_str(), 0755) != 0)
                break;
            fds_.push_back(::openat(fds_.back(), level_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        }
    }
    ~TooDeepChain()
    {
        for (size_t i = fds_.size() - 1; i > 0; --i) {
            ::close(fds_[i]);
            ::unlinkat(fds_[i - 1], level_.c_str(), AT_REMOVEDIR);
        }
        ::close(fds_.front());
    }
    TooDeepChain(const TooDeepChain&) = delete;
    TooDeepChain& operator=(const TooDeepChain&) = delete;

    size_t Levels() const { return fds_.size() - 1; }
    // The name of each folder of the chain.
    const std::string& Level() const { return level_; }

private:
    std::string level_;
    std::vector<int> fds_;
};
