#include "framework/runtime/files/FileMasks.h"

#include "framework/runtime/text/Utf8.h"

namespace FileMasks {

namespace {

constexpr char kAnyRun = '*';
constexpr char kAnyOne = '?';
constexpr char kExtensionDot = '.';
constexpr std::string_view kAnyExtension = ".*";

char FoldAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// The bytes of the character at name[i]: a whole UTF-8 sequence, else one byte.
size_t CharacterLength(std::string_view name, size_t i)
{
    size_t next = i;
    return Utf8::NextCodePoint(name, next) < 0 ? 1 : next - i;
}

// "*" and "?" only, with one point to go back to for the last "*" (linear in practice, and
// never recursive, so a long mask cannot exhaust the stack).
bool Matches(std::string_view name, std::string_view mask, bool ignoreCase)
{
    size_t n = 0, m = 0;
    size_t starMask = std::string_view::npos, starName = 0;
    while (n < name.size()) {
        if (m < mask.size() && mask[m] == kAnyRun) {
            starMask = m++;
            starName = n;
            continue;
        }
        if (m < mask.size() && mask[m] == kAnyOne) {
            n += CharacterLength(name, n);
            ++m;
            continue;
        }
        if (m < mask.size() && (ignoreCase ? FoldAscii(mask[m]) == FoldAscii(name[n]) : mask[m] == name[n])) {
            ++n;
            ++m;
            continue;
        }
        if (starMask == std::string_view::npos)
            return false;
        // The last "*" takes one more character of the name.
        starName += CharacterLength(name, starName);
        n = starName;
        m = starMask + 1;
    }
    while (m < mask.size() && mask[m] == kAnyRun)
        ++m;
    return m == mask.size();
}

}  // namespace

bool HasWildcards(std::string_view s) { return s.find_first_of("*?") != std::string_view::npos; }

bool MatchesMask(std::string_view name, std::string_view mask, TMaskRules rules)
{
    if (rules.DotsExplicit && !name.empty() && name.front() == kExtensionDot &&
        (mask.empty() || mask.front() != kExtensionDot))
        return false;
    if (Matches(name, mask, rules.IgnoreCase))
        return true;
    return mask.ends_with(kAnyExtension) && name.find(kExtensionDot) == std::string_view::npos &&
           Matches(name, mask.substr(0, mask.size() - kAnyExtension.size()), rules.IgnoreCase);
}

}  // namespace FileMasks
