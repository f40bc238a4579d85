// A hashed index over a fixed table of named entries that answers exactly what a scan in entry
// order would: each key maps to the position of the first entry that holds it, and later
// entries with the same key are never reached.  Built once by the lookup tables of this
// folder; read-only afterwards, so it may be shared by any caller.
//
// Decisions: docs/application.md, section "Lookup tables".
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>
#include <unordered_map>

namespace FirstEntryIndex {

class TFirstEntryIndex {
public:
    // Indexes entries 0 .. count-1; keyOf(i) gives the key of entry i, whose text must outlive
    // the index (the tables hold string literals).
    template <class KeyOf>
    TFirstEntryIndex(std::size_t count, KeyOf keyOf)
    {
        positions_.reserve(count);
        for (std::size_t i = 0; i < count; ++i)
            positions_.try_emplace(keyOf(i), i);  // keeps the first position of a repeated key
    }

    // The position of the first entry whose key equals name byte for byte, if any.
    std::optional<std::size_t> Find(std::string_view name) const
    {
        auto it = positions_.find(name);
        if (it == positions_.end())
            return std::nullopt;
        return it->second;
    }

private:
    std::unordered_map<std::string_view, std::size_t> positions_;
};

}  // namespace FirstEntryIndex
