// The shared-memory channel: a block of memory under a name that several processes (or
// several objects of one process) share.  The first opener of a name creates the block
// zeroed; later openers attach to it and see its content; the block goes with its last user,
// so the next opener after that starts from zeros again.  It is POSIX shared memory
// (shm_open and mmap) with a lock per name that serialises opening and closing and tells the
// last user; the block itself is not locked: its users agree among themselves how they write.
// A channel object belongs to one thread; channels of one name may live on any threads.
//
// Decisions: docs/component-utilities.md, section "Shared-memory channel".
#pragma once

#include <cstdint>
#include <string>

#include "framework/runtime/core/Exceptions.h"

namespace kitClasses {

// A channel that cannot be set up ("Channel creation is failed", "Channel mapping is failed").
class EkitChannel : public Exceptions::Exception {
public:
    using Exception::Exception;
};

class TkitChannel {
public:
    // Opens the channel name, creating a zeroed block of size bytes when no open channel of
    // that name exists, else attaching to the existing block; an empty name gives a private
    // zeroed block.  Sets data to the block's start, or leaves it null when this throws
    // EkitChannel: "Channel creation is failed" when no block of that name can be created or
    // opened (also for size < 1), "Channel mapping is failed" when the existing block is
    // smaller than size or cannot be mapped.  Nothing is held after a throw.
    TkitChannel(const std::string& name, void*& data, int32_t size);
    virtual ~TkitChannel();
    TkitChannel(const TkitChannel&) = delete;
    TkitChannel& operator=(const TkitChannel&) = delete;

    // Releases the block (the last user of a name removes it) and empties Name; again does
    // nothing.
    virtual void Close();
    // Zeroes the first Size bytes of the block, when one is mapped; bytes beyond stay.
    virtual void Clean();

    const std::string& Name() const { return name_; }
    void* Data() const { return data_; }
    int32_t Size() const { return size_; }

private:
    void Open();
    void ReleaseAll();

    std::string name_;
    void* data_ = nullptr;
    int32_t size_ = 0;
    size_t mappedLength_ = 0;  // the whole block, which may be larger than size_
    int blockFd_ = -1;         // the shared object; users hold a shared flock on it
    int lockFd_ = -1;          // the name's lock that serialises opening and closing
    std::string blockPath_;    // shm names, empty for a private block
    std::string lockPath_;
};

}  // namespace kitClasses
