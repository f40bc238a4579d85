/*
 * Reads an ASX play list from text in memory in one forward pass, without building a tree.
 * ParseAsx drives a TScanner, which cuts the text into runs of text and tags, and keeps a stack of
 * open element names that decides what each piece means. Values gather in one pending entry, which
 * moves to the result when its element closes. The scanner's position and line number advance
 * together, so an error can name its line. ParseAsxDuration and LooksLikeAsx keep no state between
 * calls.
 */
#include "framework/visual/media/AsxReader.h"

#include "framework/runtime/core/Preconditions.h"
#include "framework/runtime/text/Strings.h"

#include <algorithm>
#include <cstdint>

namespace AsxReader {

namespace {

// Limits the stack of open elements in ParseAsx. The root counts too, so 63 elements can be open
// inside it.
constexpr std::size_t kMaxDepth = 64;
// Nine digits in each of three parts give at most about 3.7e12 seconds, so the later
// multiplication by 1000 still fits a long long.
constexpr std::size_t kMaxDurationPartDigits = 9;
// The product is 86,400,000,000, beyond 32 bits, hence the LL on the first factor.
constexpr long long kMaxDurationMs = 24000LL * 3600 * 1000;
constexpr int kMaxDurationParts = 3;  // hours, minutes, seconds

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; }
bool IsNameChar(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-' ||
           c == ':' || c == '.';
}
std::string LowerOf(std::string_view s) { return Strings::LowerCaseAscii(s); }
using Strings::Trim;

// Decodes the five named entities and numeric references (to single-byte text: a code above
// 255 becomes '?'); anything else after '&' stays as written.
std::string DecodeEntities(std::string_view s)
{
    std::string out;
    // The result cannot outgrow the input, since a decoded reference shrinks to one character;
    // this one reservation is enough.
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] != '&') {
            out += s[i];
            continue;
        }
        const std::size_t semi = s.find(';', i + 1);
        // At most nine characters may stand between '&' and ';', enough for "#1114111" or
        // "#x10FFFF". A lone '&' in an address, with no ';' close behind, is kept as text.
        if (semi == std::string_view::npos || semi - i > 10) {
            out += s[i];
            continue;
        }
        const std::string name = LowerOf(s.substr(i + 1, semi - i - 1));
        char decoded = 0;
        bool known = true;
        if (name == "amp") decoded = '&';
        else if (name == "lt") decoded = '<';
        else if (name == "gt") decoded = '>';
        else if (name == "quot") decoded = '"';
        else if (name == "apos") decoded = '\'';
        else if (name.size() > 1 && name[0] == '#') {
            // The name is already in lower case, so "&#X41;" is taken as hexadecimal too.
            const bool hex = name[1] == 'x';
            const std::string digits = name.substr(hex ? 2 : 1);
            uint32_t code = 0;
            // "&#x;" has no digits and therefore stays as written.
            known = !digits.empty();
            for (char c : digits) {
                int d = -1;
                if (c >= '0' && c <= '9') d = c - '0';
                else if (hex && c >= 'a' && c <= 'f') d = c - 'a' + 10;
                if (d < 0) {
                    known = false;
                    break;
                }
                code = code * (hex ? 16 : 10) + static_cast<uint32_t>(d);
                // Holding the code just above the Unicode range keeps further digits from wrapping
                // around 32 bits to a small, valid-looking value. The clamped code still ends as
                // '?'.
                if (code > 0x10FFFF)
                    code = 0x10FFFF + 1;
            }
            // Code 0 also becomes '?', so a reference cannot put a NUL into the text. For example,
            // "&#233;" gives the single byte 0xE9 and "&#x20AC;" gives '?'.
            decoded = code == 0 ? '?' : code < 256 ? static_cast<char>(code) : '?';
        } else
            known = false;
        if (!known) {
            out += s[i];
            continue;
        }
        out += decoded;
        // The loop's own increment then steps over the ';'. Decoded output is not read again, so
        // "&amp;lt;" gives "&lt;" and not '<'.
        i = semi;
    }
    return out;
}

struct TTag {
    std::string Name;  // lower case
    bool Closing = false;
    bool SelfClosing = false;
    std::vector<std::pair<std::string, std::string>> Attributes;  // lower-case name, decoded value

    // Expects name in lower case. With duplicates the first one wins, and a missing attribute
    // looks the same as an empty one.
    std::string Attribute(const char* name) const
    {
        for (const auto& [n, v] : Attributes)
            if (n == name)
                return v;
        return {};
    }
};

// Walks forward over text it does not own, so the characters behind the view must outlive the
// scanner. Callers check AtTag, then SkipSpecial, and only then call Tag.
class TScanner {
public:
    explicit TScanner(std::string_view text) : text_(text) {}

    bool AtEnd() const { return pos_ >= text_.size(); }
    bool AtTag() const { return !AtEnd() && text_[pos_] == '<'; }
    int Line() const { return line_; }

    [[noreturn]] void Fail(const std::string& what) const
    {
        throw EAsxError("ASX play list, line " + std::to_string(line_) + ": " + what);
    }

    // The text up to the next '<' (entities decoded).
    std::string Text()
    {
        const std::size_t start = pos_;
        while (!AtEnd() && text_[pos_] != '<')
            Advance();
        // Entities are decoded after the cut, so a written "&lt;" ends up as text and cannot start
        // a tag.
        return DecodeEntities(text_.substr(start, pos_ - start));
    }

    // Skips a comment, a processing instruction or a declaration; false when none is here.
    bool SkipSpecial()
    {
        // Comments are tested before the general "<!" case, because a comment may contain '>' and
        // must run on to "-->".
        if (text_.substr(pos_, 4) == "<!--")
            return SkipPast("-->", "a comment is not closed");
        if (text_.substr(pos_, 2) == "<?")
            return SkipPast("?>", "a processing instruction is not closed");
        if (text_.substr(pos_, 2) == "<!")
            return SkipPast(">", "a declaration is not closed");
        return false;
    }

    // REQUIRES: AtTag() and no special construct here.
    TTag Tag()
    {
        FG_REQUIRE(AtTag());
        // An unclosed tag is noticed only at the end of the text, so the line where it began is
        // kept for the message.
        const int startLine = line_;
        Advance();  // '<'
        TTag tag;
        if (!AtEnd() && text_[pos_] == '/') {
            tag.Closing = true;
            Advance();
        }
        tag.Name = LowerOf(Name());
        if (tag.Name.empty())
            Fail("'<' does not begin a tag");
        // Each round returns, throws or consumes at least one name character, so the loop ends on
        // malformed input too.
        for (;;) {
            SkipSpaces();
            if (AtEnd())
                throw EAsxError("ASX play list, line " + std::to_string(startLine) + ": the tag <" + tag.Name +
                                " is not closed");
            const char c = text_[pos_];
            if (c == '>') {
                Advance();
                return tag;
            }
            // A '/' without '>' right after it falls through to the name check below and is
            // rejected there.
            if (c == '/' && pos_ + 1 < text_.size() && text_[pos_ + 1] == '>') {
                Advance(), Advance();
                tag.SelfClosing = true;
                return tag;
            }
            std::string name = LowerOf(Name());
            if (name.empty())
                Fail("unexpected character '" + std::string(1, c) + "' in the tag <" + tag.Name + ">");
            SkipSpaces();
            // An attribute without '=' is kept with an empty value.
            std::string value;
            if (!AtEnd() && text_[pos_] == '=') {
                Advance();
                SkipSpaces();
                value = Value(tag.Name);
            }
            tag.Attributes.emplace_back(std::move(name), std::move(value));
        }
    }

private:
    // REQUIRES: not AtEnd(), as the character is read unchecked. Moving pos_ by other means would
    // lose line counts; "\r\n" counts once, by its '\n'.
    void Advance()
    {
        if (text_[pos_] == '\n')
            ++line_;
        ++pos_;
    }
    void SkipSpaces()
    {
        while (!AtEnd() && IsSpace(text_[pos_]))
            Advance();
    }
    std::string_view Name()
    {
        const std::size_t start = pos_;
        while (!AtEnd() && IsNameChar(text_[pos_]))
            Advance();
        return text_.substr(start, pos_ - start);
    }
    std::string Value(const std::string& tagName)
    {
        if (AtEnd())
            Fail("the tag <" + tagName + " is not closed");
        const char quote = text_[pos_];
        if (quote == '"' || quote == '\'') {
            // A missing closing quote swallows the rest of the text, so the error names the line
            // of the opening quote instead.
            const int startLine = line_;
            Advance();
            const std::size_t start = pos_;
            while (!AtEnd() && text_[pos_] != quote)
                Advance();
            if (AtEnd())
                throw EAsxError("ASX play list, line " + std::to_string(startLine) + ": a value in the tag <" +
                                tagName + "> has no closing quote");
            const std::string_view raw = text_.substr(start, pos_ - start);
            Advance();
            return DecodeEntities(raw);
        }
        const std::size_t start = pos_;
        // A '/' ends an unquoted value only when '>' follows: href=a/b.wma/> gives "a/b.wma" and
        // leaves "/>" for Tag to see as self-closing.
        while (!AtEnd() && !IsSpace(text_[pos_]) && text_[pos_] != '>' &&
               !(text_[pos_] == '/' && pos_ + 1 < text_.size() && text_[pos_ + 1] == '>'))
            Advance();
        return DecodeEntities(text_.substr(start, pos_ - start));
    }
    bool SkipPast(std::string_view end, const char* error)
    {
        // The search begins after the two opening characters, so the '?' of "<?" cannot serve as
        // part of its own "?>". The position has not moved yet, so a failure reports the line
        // where the construct starts.
        const std::size_t found = text_.find(end, pos_ + 2);
        if (found == std::string_view::npos)
            Fail(error);
        // Stepping one character at a time, rather than jumping, counts the line breaks inside the
        // skipped part.
        while (pos_ < found + end.size())
            Advance();
        return true;
    }

    std::string_view text_;
    std::size_t pos_ = 0;
    int line_ = 1;
};

}  // namespace

// Leaves milliseconds untouched when it returns false. "1:02:03.5" gives the parts 1, 2 and 3,
// then (1*60+2)*60+3 = 3723 seconds and 500 ms, so 3723500.
bool ParseAsxDuration(std::string_view text, long long& milliseconds)
{
    const std::string s = Trim(text);
    if (s.empty())
        return false;
    long long parts[kMaxDurationParts] = {};
    int count = 0;
    std::size_t i = 0;
    for (;;) {
        const std::size_t start = i;
        long long value = 0;
        // The length is checked before each digit is taken, so a long run of digits never
        // overflows the value.
        while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
            if (i - start == kMaxDurationPartDigits)
                return false;
            value = value * 10 + (s[i++] - '0');
        }
        // Every part needs a digit, so ":5", "5:" and ".5" are all refused.
        if (i == start)
            return false;
        // Tested before the store, so a fourth part cannot write past the array.
        if (count == kMaxDurationParts)
            return false;
        parts[count++] = value;
        if (i < s.size() && s[i] == ':') {
            ++i;
            continue;
        }
        break;
    }
    long long fractionMs = 0;
    if (i < s.size() && s[i] == '.') {
        ++i;
        const std::size_t start = i;
        // The scale runs 100, 10, 1 and then 0, so digits after the third are accepted but add
        // nothing: ".1239" is 123 ms.
        long long scale = 100;
        while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
            fractionMs += (s[i] - '0') * scale;
            scale /= 10;
            ++i;
        }
        if (i == start)
            return false;
    }
    if (i != s.size())
        return false;
    long long seconds = 0;
    // Parts are not held below 60: "90" is ninety seconds and "1:90" is 150.
    for (int k = 0; k < count; ++k)
        seconds = seconds * 60 + parts[k];
    const long long total = seconds * 1000 + fractionMs;
    if (total > kMaxDurationMs)
        return false;
    milliseconds = total;
    return true;
}

bool LooksLikeAsx(std::string_view text)
{
    std::size_t i = 0;
    while (i < text.size() && IsSpace(text[i]))
        ++i;
    if (text.substr(i, 3) == "\xEF\xBB\xBF")  // a UTF-8 byte order mark
        i += 3;
    while (i < text.size() && IsSpace(text[i]))
        ++i;
    if (i + 4 > text.size() || text[i] != '<')
        return false;
    // The character after the name must not continue it, so "<ASX " passes and "<asxfoo" does not.
    return LowerOf(text.substr(i + 1, 3)) == "asx" && (i + 4 == text.size() || !IsNameChar(text[i + 4]));
}

TAsxPlaylist ParseAsx(std::string_view text)
{
    if (text.size() > kMaxAsxBytes)
        throw EAsxError("ASX play list: the file is larger than " + std::to_string(kMaxAsxBytes >> 20) + " MB");
    // Left in place, the mark would count as text before the root element and fail the parse.
    if (text.substr(0, 3) == "\xEF\xBB\xBF")
        text.remove_prefix(3);
    TScanner scan(text);
    TAsxPlaylist playlist;
    std::vector<std::string> open;  // the elements open inside ASX, innermost last
    // Once done is set the loop stops, so whatever follows </ASX> is not examined.
    bool inAsx = false, done = false, inEntry = false;
    TAsxEntry entry;
    std::string title;  // the text of the TITLE being read

    auto closeEntry = [&] {
        if (!entry.Refs.empty())
            playlist.Entries.push_back(std::move(entry));
        entry = TAsxEntry{};
        inEntry = false;
    };
    // Closes the innermost open element.
    auto closeTop = [&] {
        const std::string name = open.back();
        open.pop_back();
        // The title belongs to the pending entry if there is one, otherwise to the play list. A
        // later TITLE at the same place replaces the earlier one.
        if (name == "title") {
            (inEntry ? entry.Title : playlist.Title) = Trim(title);
            title.clear();
        } else if (name == "entry" && inEntry && std::find(open.begin(), open.end(), "entry") == open.end())
            closeEntry();
        else if (name == "asx")
            done = true;
    };

    while (!scan.AtEnd() && !done) {
        if (!scan.AtTag()) {
            const std::string t = scan.Text();
            if (!inAsx) {
                if (!Trim(t).empty())
                    scan.Fail("the text is not an ASX play list");
                continue;
            }
            // Text is appended because a comment inside a TITLE splits it into several runs.
            if (!open.empty() && open.back() == "title")
                title += t;
            continue;
        }
        if (scan.SkipSpecial())
            continue;
        const TTag tag = scan.Tag();
        if (!inAsx) {
            if (tag.Closing || tag.Name != "asx")
                scan.Fail("the text is not an ASX play list (it does not begin with <ASX>)");
            inAsx = true;
            open.push_back("asx");
            if (tag.SelfClosing)
                done = true;
            continue;
        }
        if (tag.Closing) {
            // An end tag closes its element and whatever was left open inside it; one that
            // closes nothing open is ignored.
            if (std::find(open.begin(), open.end(), tag.Name) == open.end())
                continue;
            // Closing from the inside out lets inner elements deliver first. With asx, entry and
            // title open, </ENTRY> stores the title in the entry and then moves the entry to the
            // list.
            while (!open.empty() && !done) {
                const bool last = open.back() == tag.Name;
                closeTop();
                if (last)
                    break;
            }
            continue;
        }
        const bool inTitle = !open.empty() && open.back() == "title";
        if (inTitle)
            scan.Fail("<" + tag.Name + "> inside a TITLE");
        // An ENTRY inside another starts nothing new: its REFs join the outer entry, which ends
        // when no "entry" is left on the stack.
        if (tag.Name == "entry" && !inEntry) {
            inEntry = true;
            entry = TAsxEntry{};
        } else if (tag.Name == "ref" && inEntry) {
            const std::string href = Trim(tag.Attribute("href"));
            if (!href.empty())
                entry.Refs.push_back(href);
        } else if (tag.Name == "duration" && inEntry) {
            long long ms = 0;
            // A DURATION without a VALUE yields an empty string here and fails as well.
            if (!ParseAsxDuration(tag.Attribute("value"), ms))
                scan.Fail("the DURATION value \"" + tag.Attribute("value") + "\" is not a time");
            entry.DurationMs = ms;
        }
        if (tag.SelfClosing)
            continue;
        // Elements that never hold anything may stand without an end tag.
        if (tag.Name == "ref" || tag.Name == "duration" || tag.Name == "param" || tag.Name == "entryref" ||
            tag.Name == "base" || tag.Name == "logo" || tag.Name == "banner" || tag.Name == "moreinfo" ||
            tag.Name == "starttime" || tag.Name == "previewduration")
            continue;
        if (open.size() >= kMaxDepth)
            scan.Fail("the elements are nested too deeply");
        // REF and the others listed above are not pushed, so a run of unclosed <REF> tags neither
        // deepens the stack nor hides what follows. A later </REF> then finds nothing open and is
        // ignored.
        open.push_back(tag.Name);
        if (tag.Name == "title")
            title.clear();
    }
    if (!inAsx)
        throw EAsxError("ASX play list: the text is empty or holds no <ASX> element");
    // A list cut short keeps what it holds.
    while (!open.empty() && !done)
        closeTop();
    if (inEntry)
        closeEntry();
    return playlist;
}

}  // namespace AsxReader
