/*
 * Searches, edits, splits and joins single-byte texts. kitPosEx is the base of the forward work:
 * replacing and cutting at a character find their place with it, and kitReplace makes each
 * substring edit. Splitting turns delimiters into line breaks and leaves the cutting to a string
 * list's SetText, while kitParamsToStrings fills a list from parameters that
 * kitCommandLineToStrings reads from the process's own command line. Positions stay 1-based ints
 * throughout and become 0-based only where a string is indexed.
 */
#include <fstream>
#include <iterator>

#include "components/Kitsysutils/Kitsysutils.h"
#include "framework/runtime/text/CodePages.h"
#include "framework/runtime/text/Strings.h"

namespace Kitsysutils {

namespace {

constexpr char kLineFeed = '\n';
constexpr char kCarriageReturn = '\r';
constexpr char kOptionPrefix = '-';
constexpr char kSlash = '/';
constexpr const char* kOwnCommandLine = "/proc/self/cmdline";

int Length(std::string_view s) { return static_cast<int>(s.size()); }

// The cast matters for bytes above 127: a negative char would convert to a huge index, and
// bitset::test throws for one outside 0 to 255.
bool InSet(const TkitCharSet& set, char c) { return set.test(static_cast<uint8_t>(c)); }

}  // namespace

TkitCharSet kitCharSet(std::string_view chars)
{
    TkitCharSet set;
    for (char c : chars)
        set.set(static_cast<uint8_t>(c));
    return set;
}

int kitPosEx(std::string_view SubStr, std::string_view S, int Offset)
{
    // The guard makes SubStr[0] valid and keeps last at 1 or more.
    if (SubStr.empty() || S.empty() || SubStr.size() > S.size())
        return 0;
    const int first = Offset < 1 ? 1 : Offset;
    // The last start at which SubStr still fits. For "ab" in "cabab" from Offset 3, last is 5 - 2
    // + 1 = 4; position 3 fails and 4 matches. An Offset beyond last skips the loop and gives 0.
    const int last = Length(S) - Length(SubStr) + 1;
    for (int i = first; i <= last; ++i)
        if (S[static_cast<size_t>(i - 1)] == SubStr[0] && S.substr(static_cast<size_t>(i - 1), SubStr.size()) == SubStr)
            return i;
    return 0;
}

int kitBackPosEx(std::string_view SubStr, std::string_view S, int Offset)
{
    if (SubStr.empty() || S.empty() || SubStr.size() > S.size())
        return 0;
    // The whole match must end by this position. For "ab" in "abab", Offset 4 starts the loop at 3
    // and finds 3; Offset 3 starts it at 2 and finds 1. An Offset of 0 or less never enters the
    // loop.
    const int end = Offset < Length(S) ? Offset : Length(S);
    for (int i = end - Length(SubStr) + 1; i >= 1; --i)
        if (S[static_cast<size_t>(i - 1)] == SubStr[0] && S.substr(static_cast<size_t>(i - 1), SubStr.size()) == SubStr)
            return i;
    return 0;
}

int kitBackPos(std::string_view SubStr, std::string_view S) { return kitBackPosEx(SubStr, S, Length(S)); }

int kitPosIgnoreCaseEx(std::string_view SubStr, std::string_view S, int Offset)
{
    // Upper-casing keeps one byte per character, so a position in the copy is also the position in
    // S.
    return kitPosEx(CodePages::AnsiUpperCase(SubStr), CodePages::AnsiUpperCase(S), Offset);
}

int kitPosIgnoreCase(std::string_view SubStr, std::string_view S)
{
    // Without this guard find would report an empty SubStr at 0, which would come back as position
    // 1 and not as "not found".
    if (SubStr.empty() || S.empty())
        return 0;
    const size_t p = CodePages::AnsiUpperCase(S).find(CodePages::AnsiUpperCase(SubStr));
    return p == std::string::npos ? 0 : static_cast<int>(p) + 1;
}

void kitReplace(std::string& S, int Index, std::string_view OldStr, std::string_view NewStr)
{
    // Only the length of OldStr counts here. erase stops at the end of S when fewer bytes are
    // left. OldStr and NewStr must not be views into S, which changes under them.
    if (Index >= 1 && Index <= Length(S))
        S.erase(static_cast<size_t>(Index - 1), OldStr.size());
    // Clipped against the length after the deletion. With S "abc" and NewStr "X", Index 9 deletes
    // nothing and appends, giving "abcX"; Index 0 deletes nothing and gives "Xabc".
    const int at = Index < 1 ? 1 : (Index > Length(S) + 1 ? Length(S) + 1 : Index);
    S.insert(static_cast<size_t>(at - 1), NewStr);
}

void kitReplaceSubStrings(std::string& S, std::string_view OldStr, std::string_view NewStr)
{
    kitReplaceSubStringsEx(S, OldStr, NewStr, false);
}

void kitReplaceSubStringsEx(std::string& S, std::string_view OldStr, std::string_view NewStr, bool IgnoreCase)
{
    if (!IgnoreCase) {
        for (int from = 1;;) {
            const int p = kitPosEx(OldStr, S, from);
            if (p == 0)
                return;
            kitReplace(S, p, OldStr, NewStr);
            // Going on behind the inserted text is what ends the loop when NewStr contains OldStr:
            // "a" to "aa" in "aaa" has from at 1, 3, 5 and 7 and stops with six letters. An empty
            // OldStr returns at the first search.
            from = p + Length(NewStr);
        }
    }
    // The search runs on an upper-cased copy kept aligned with S.
    std::string upper = CodePages::AnsiUpperCase(S);
    const std::string oldUpper = CodePages::AnsiUpperCase(OldStr);
    for (int from = 1;;) {
        const int p = kitPosEx(oldUpper, upper, from);
        if (p == 0)
            return;
        kitReplace(S, p, OldStr, NewStr);
        // The same edit on both strings keeps p valid for S. NewStr goes into upper in its own
        // case, which does no harm because the search never returns to it.
        kitReplace(upper, p, OldStr, NewStr);
        from = p + Length(NewStr);
    }
}

void kitReplaceChars(std::string& S, char OldChar, char NewChar)
{
    for (char& c : S)
        if (c == OldChar)
            c = NewChar;
}

std::string kitRemoveCharSet(const TkitCharSet& CharSet, std::string_view S)
{
    std::string out;
    for (char c : S)
        if (!InSet(CharSet, c))
            out += c;
    return out;
}

std::string kitLeaveCharSet(const TkitCharSet& CharSet, std::string_view S)
{
    std::string out;
    for (char c : S)
        if (InSet(CharSet, c))
            out += c;
    return out;
}

std::string kitAddChar(std::string_view S, char Ch)
{
    std::string out(S);
    // back() needs a non-empty string, so the emptiness test has to come first.
    if (!out.empty() && out.back() != Ch)
        out += Ch;
    return out;
}

std::string kitAddCharBefore(std::string_view S, char Ch)
{
    std::string out(S);
    if (!out.empty() && out.front() != Ch)
        out.insert(out.begin(), Ch);
    return out;
}

void kitDeleteAfterCharEx(std::string& S, char Ch, int Offset)
{
    // The cut takes Ch too: "a=b=c" with '=' and Offset 3 finds position 4 and keeps "a=b".
    if (const int p = kitPosEx(std::string_view(&Ch, 1), S, Offset); p > 0)
        S.resize(static_cast<size_t>(p - 1));
}

void kitDeleteBeforeCharEx(std::string& S, char Ch, int Offset)
{
    // Offset only says where the search begins; the deletion still starts at the front. "a=b=c"
    // with '=' and Offset 3 becomes "c".
    if (const int p = kitPosEx(std::string_view(&Ch, 1), S, Offset); p > 0)
        S.erase(0, static_cast<size_t>(p));
}

void kitDeleteAfterChar(std::string& S, char Ch) { kitDeleteAfterCharEx(S, Ch, 1); }

void kitDeleteBeforeChar(std::string& S, char Ch) { kitDeleteBeforeCharEx(S, Ch, 1); }

std::string kitChangeParams(std::string_view S, const StringLists::TStrings& Params, char Delimiter)
{
    std::string result(S);
    if (result.empty())
        return result;
    // Each line works on the result of the lines before it, so their order counts: "%a%" with
    // a=%b% and then b=1 ends as "1", but with the two lines swapped it ends as "%b%".
    for (int i = 0; i < Params.Count(); ++i) {
        const std::string name = Params.Names(i);
        const std::string key = Delimiter + Strings::Trim(name) + Delimiter;
        // The lookup uses the name as the list gives it, untrimmed; only the key searched for in
        // the text is trimmed.
        const std::string value = Strings::Trim(Params.Values(name));
        kitReplaceSubStringsEx(result, key, value, true);
    }
    return result;
}

std::string kitEncloseStringEx(std::string_view S, char Ch, bool Always)
{
    std::string out(S);
    if (Always || (!out.empty() && out.front() != Ch))
        out.insert(out.begin(), Ch);
    // Tests the text after the first insertion. With Always an empty S becomes two Ch; without it,
    // an S that is a single Ch satisfies both tests and stays one character.
    if (Always || (!out.empty() && out.back() != Ch))
        out += Ch;
    return out;
}

std::string kitEncloseString(std::string_view S, char Ch) { return kitEncloseStringEx(S, Ch, false); }

std::string kitTrimLeft(std::string_view S, const TkitCharSet& CharSet)
{
    size_t i = 0;
    while (i < S.size() && InSet(CharSet, S[i]))
        ++i;
    // When every character is in the set, i equals S.size(), for which substr gives an empty
    // string.
    return std::string(S.substr(i));
}

std::string kitTrimRight(std::string_view S, const TkitCharSet& CharSet)
{
    size_t n = S.size();
    while (n > 0 && InSet(CharSet, S[n - 1]))
        --n;
    return std::string(S.substr(0, n));
}

std::string kitTrim(std::string_view S, const TkitCharSet& CharSet) { return kitTrimRight(kitTrimLeft(S, CharSet), CharSet); }

namespace {

// S with each Delimiter turned into the break character.
void MarkBreaks(std::string& S, std::string_view Delimiter, char breakChar)
{
    // A one-character delimiter equal to the break character needs no work. An empty one goes to
    // kitReplaceSubStrings, which changes nothing, so S is then split only at its own line breaks.
    if (Delimiter.size() == 1 && Delimiter[0] != breakChar)
        kitReplaceChars(S, Delimiter[0], breakChar);
    else if (Delimiter.size() != 1)
        kitReplaceSubStrings(S, Delimiter, std::string_view(&breakChar, 1));
}

}  // namespace

void kitParseString(std::string S, std::string_view Delimiter, StringLists::TStrings& Strings)
{
    MarkBreaks(S, Delimiter, kLineFeed);
    // SetText replaces a list's contents, so the pieces go through a list of their own and the
    // lines already in Strings survive.
    StringLists::TStringList pieces;
    pieces.SetText(S);
    Strings.AddStrings(pieces);
}

std::unique_ptr<StringLists::TStringList> kitStrToList(std::string S, std::string_view Delimiter)
{
    // Marks with a carriage return where kitParseString uses a line feed: "a,\nb" split at ","
    // becomes "a\r\nb" here and "a\n\nb" there.
    MarkBreaks(S, Delimiter, kCarriageReturn);
    auto list = std::make_unique<StringLists::TStringList>();
    list->SetText(S);
    return list;
}

std::string kitUnParseString(const StringLists::TStrings* Strings, std::string_view Delimiter)
{
    std::string out;
    if (!Strings)
        return out;
    for (int i = 0; i < Strings->Count(); ++i) {
        // Tests the index and not whether out is empty, so an empty first line keeps its place: ""
        // and "b" joined with ";" give ";b".
        if (i > 0)
            out += Delimiter;
        out += Strings->Get(i);
    }
    return out;
}

std::string kitListToStr(const StringLists::TStrings* Strings, std::string_view Delimiter)
{
    return kitUnParseString(Strings, Delimiter);
}

void kitRemoveStringFromList(std::string_view S, StringLists::TStrings* List)
{
    if (!List)
        return;
    const std::string want = CodePages::AnsiUpperCase(S);
    // Runs from the end because Delete moves later lines down; going forward would skip the line
    // after each deleted one.
    for (int i = List->Count() - 1; i >= 0; --i)
        if (CodePages::AnsiUpperCase(List->Get(i)) == want)
            List->Delete(i);
}

void kitParamsToStrings(const std::vector<std::string>& Params, StringLists::TStrings& List)
{
    List.BeginUpdate();
    List.Clear();
    // p is a copy, so cutting the prefix leaves Params as it was. Only one character goes: "--x"
    // becomes "-x", and a lone "-" becomes an empty line that is still added.
    for (std::string p : Params) {
        // A switch loses its '-'.  A '/' is a switch only when it is the parameter's only
        // slash: "/verbose" is a switch, "/home/ann/notes.txt" a path that must stay absolute.
        if (!p.empty() && (p[0] == kOptionPrefix || (p[0] == kSlash && p.find(kSlash, 1) == std::string::npos)))
            p.erase(0, 1);
        List.Add(p);
    }
    List.EndUpdate();
}

void kitCommandLineToStrings(StringLists::TStrings& List)
{
    // The kernel gives the arguments as one block, each ended by a zero byte. If the file cannot
    // be opened, raw is empty and List ends up cleared.
    std::ifstream in(kOwnCommandLine, std::ios::binary);
    const std::string raw(std::istreambuf_iterator<char>(in), {});
    std::vector<std::string> params;
    size_t start = 0;
    // Empty arguments are kept: "prog\0-x\0\0" has start at 0, 5 and 8 and yields "prog", "-x" and
    // "". A last piece without its zero byte runs to the end of raw.
    while (start < raw.size()) {
        size_t end = raw.find('\0', start);
        if (end == std::string::npos)
            end = raw.size();
        params.push_back(raw.substr(start, end - start));
        start = end + 1;
    }
    if (!params.empty())
        params.erase(params.begin());  // the program itself
    kitParamsToStrings(params, List);
}

}  // namespace Kitsysutils
