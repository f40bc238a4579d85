/*
 * Hands out message numbers in order of first request from one mutex-guarded table, keyed by
 * upper-cased name.
 */
#include "framework/visual/core/WindowMessages.h"

#include <map>
#include <mutex>
#include <string>

#include "framework/runtime/text/Strings.h"

namespace WindowMessages {

uint32_t RegisterWindowMessage(std::string_view name)
{
    static std::mutex lock;
    static std::map<std::string, uint32_t> numbers;  // by upper-cased name
    if (name.empty())
        return 0;
    std::lock_guard<std::mutex> guard(lock);
    const std::string key = Strings::UpperCaseAscii(name);
    auto it = numbers.find(key);
    if (it != numbers.end())
        return it->second;
    // Entries are never removed, so the size gives the next free number: with two names stored,
    // the third gets 0xC002.
    const uint32_t next = kFirstRegisteredMessage + static_cast<uint32_t>(numbers.size());
    if (next > kLastRegisteredMessage)
        return 0;
    numbers.emplace(key, next);
    return next;
}

}  // namespace WindowMessages
