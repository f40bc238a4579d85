// The reader of ASX play lists (Windows Media metafiles, version 3): the play list's title and
// its entries, each with a title, the file or address to play and an optional duration.  The
// text is untrusted: element and attribute names are taken without regard to case, values may
// be quoted with " or ' or not at all, the five XML entities are decoded, comments and
// elements the player does not use (PARAM, AUTHOR, COPYRIGHT, ABSTRACT...) are skipped.  A text
// that is not an ASX play list, a tag that never closes or a duration that is no time raises
// EAsxError naming the line.  Plain functions; any thread.
//
// Decisions: docs/framework.md, section "Media: sounds, videos and slide shows".
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "framework/runtime/core/Exceptions.h"

namespace AsxReader {

// The largest play list read, in bytes.
constexpr std::size_t kMaxAsxBytes = std::size_t(16) << 20;
// A duration that is absent.
constexpr long long kNoDuration = -1;

class EAsxError : public Exceptions::Exception {
public:
    using Exception::Exception;
};

struct TAsxEntry {
    std::string Title;              // "" when the entry has none
    std::vector<std::string> Refs;  // the HREF of each REF, in order (the first is played)
    long long DurationMs = kNoDuration;
};

struct TAsxPlaylist {
    std::string Title;
    std::vector<TAsxEntry> Entries;  // entries without a REF are left out
};

// Reads an ASX play list.  Throws EAsxError.
TAsxPlaylist ParseAsx(std::string_view text);

// A duration value "[[hh:]mm:]ss[.fraction]" in milliseconds ("5" is five seconds); false for
// anything else (and for values beyond about 24,000 hours).
bool ParseAsxDuration(std::string_view text, long long& milliseconds);

// True when text begins (after blanks) with an ASX root element.
bool LooksLikeAsx(std::string_view text);

}  // namespace AsxReader
