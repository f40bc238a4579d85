// The process's umask set for the life of an object and put back afterwards: tests of the
// permissions new files get set it, so that they do not depend on the one they were run with.
#pragma once

#include <sys/stat.h>

namespace TestEnv {

class ScopedUmask {
public:
    explicit ScopedUmask(mode_t mask) : old_(::umask(mask)) {}
    ~ScopedUmask() { ::umask(old_); }
    ScopedUmask(const ScopedUmask&) = delete;
    ScopedUmask& operator=(const ScopedUmask&) = delete;

private:
    mode_t old_;
};

}  // namespace TestEnv
