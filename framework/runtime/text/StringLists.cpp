/*
 * Keeps ordered lists of byte strings, each with an optional object pointer, and converts them to
 * and from text lines, delimited text, name=value pairs and files. TStrings builds this on a few
 * virtual primitives, so a descendant supplies the storage and inherits the rest; TStringList
 * stores its items in a vector. Text comparisons run through CompareStrings, so CaseSensitive
 * governs searches, names and Sort alike. A sorted TStringList takes new text only through Add,
 * which asks Find for the place, because binary search relies on the order. BeginUpdate and
 * EndUpdate nest, and OnChange stays silent while their count is above zero.
 */
#include "framework/runtime/text/StringLists.h"

#include <algorithm>
#include <fstream>
#include <optional>
#include <sstream>

#include "framework/runtime/core/Exceptions.h"
#include "framework/runtime/files/FileModel.h"
#include "framework/runtime/files/Streams.h"
#include "framework/runtime/text/Strings.h"

namespace StringLists {

using Exceptions::EListError;

void TStrings::Put(int index, const std::string& s)
{
    // The object is fetched first because Delete drops it together with the line, and Insert has
    // no object to give the new one.
    void* obj = GetObject(index);
    Delete(index);
    Insert(index, s);
    PutObject(index, obj);
}

// A descendant that stores no objects can leave this pair alone: every line then reports null and
// a stored pointer is ignored.
void* TStrings::GetObject(int) const { return nullptr; }
void TStrings::PutObject(int, void*) {}

int TStrings::Add(const std::string& s)
{
    int n = Count();
    Insert(n, s);
    return n;
}

int TStrings::AddObject(const std::string& s, void* obj)
{
    // Add decides the index, which in a sorted list need not be the end. Where a sorted list
    // ignores duplicates, it is the index of the line already there, and that line receives obj.
    int i = Add(s);
    PutObject(i, obj);
    return i;
}

void TStrings::AddStrings(const TStrings& other)
{
    BeginUpdate();
    for (int i = 0; i < other.Count(); ++i)
        AddObject(other.Get(i), other.GetObject(i));
    EndUpdate();
}

void TStrings::Assign(const TStrings& other)
{
    // Without this test, Clear would empty the source before it is copied.
    if (&other == this)
        return;
    BeginUpdate();
    Clear();
    AddStrings(other);
    EndUpdate();
}

// Returns -1, 0 or 1. Without CaseSensitive only ASCII letters are folded; other bytes must match
// exactly.
int TStrings::CompareStrings(const std::string& a, const std::string& b) const
{
    if (CaseSensitive)
        return a.compare(b) < 0 ? -1 : (a == b ? 0 : 1);
    return Strings::CompareTextAscii(a, b);
}

int TStrings::IndexOf(const std::string& s) const
{
    for (int i = 0; i < Count(); ++i)
        if (CompareStrings(Get(i), s) == 0)
            return i;
    return -1;
}

int TStrings::IndexOfName(const std::string& name) const
{
    for (int i = 0; i < Count(); ++i) {
        std::string line = Get(i);
        auto p = line.find(NameValueSeparator);
        // Only the part before the first separator is compared, so "a=b=c" has the name "a". A
        // line without a separator never matches, even if its whole text equals name.
        if (p != std::string::npos && CompareStrings(line.substr(0, p), name) == 0)
            return i;
    }
    return -1;
}

int TStrings::IndexOfObject(const void* obj) const
{
    for (int i = 0; i < Count(); ++i)
        if (GetObject(i) == obj)
            return i;
    return -1;
}

// to is the index the line has afterwards, counted with the line already taken out: Move(0, 2) on
// A, B, C, D leaves B, C, D and then B, C, A, D.
void TStrings::Move(int from, int to)
{
    if (from == to)
        return;
    std::string s = Get(from);
    void* obj = GetObject(from);
    BeginUpdate();
    Delete(from);
    Insert(to, s);
    PutObject(to, obj);
    EndUpdate();
}

void TStrings::Exchange(int a, int b)
{
    // Both texts and both objects are copied before the first write, since Put on a would
    // otherwise destroy what b is to receive.
    std::string sa = Get(a), sb = Get(b);
    void *oa = GetObject(a), *ob = GetObject(b);
    BeginUpdate();
    Put(a, sb);
    PutObject(a, ob);
    Put(b, sa);
    PutObject(b, oa);
    EndUpdate();
}

std::string TStrings::Names(int index) const
{
    std::string line = Get(index);
    auto p = line.find(NameValueSeparator);
    return p == std::string::npos ? std::string() : line.substr(0, p);
}

std::string TStrings::ValueFromIndex(int index) const
{
    std::string line = Get(index);
    auto p = line.find(NameValueSeparator);
    // Everything after the first separator is the value, further separators included: "a=b=c"
    // gives "b=c".
    return p == std::string::npos ? std::string() : line.substr(p + 1);
}

std::string TStrings::Values(const std::string& name) const
{
    int i = IndexOfName(name);
    return i < 0 ? std::string() : ValueFromIndex(i);
}

// Acts on the first line with that name. An existing line keeps its position and object, but its
// name takes the spelling passed in.
void TStrings::SetValue(const std::string& name, const std::string& value)
{
    int i = IndexOfName(name);
    if (value.empty()) {
        if (i >= 0)
            Delete(i);
        return;
    }
    std::string line = name + NameValueSeparator + value;
    if (i < 0)
        Add(line);
    else
        Put(i, line);
}

std::string TStrings::Text() const
{
    std::string r;
    for (int i = 0; i < Count(); ++i) {
        r += Get(i);
        r += LineBreak;
    }
    return r;
}

void TStrings::SetText(std::string_view text)
{
    BeginUpdate();
    Clear();
    for (const Strings::TTextLine& line : Strings::SplitLines(text))
        Add(std::string(line.Text));
    EndUpdate();
}

std::string TStrings::DelimitedText(char delimiter, char quote) const
{
    std::string r;
    for (int i = 0; i < Count(); ++i) {
        std::string s = Get(i);
        // A single empty line is written as a pair of quotes; otherwise it would look the same as
        // an empty list.
        bool needQuote = s.empty() && Count() == 1;
        for (char c : s)
            if (static_cast<unsigned char>(c) <= ' ' || c == delimiter || c == quote)
                needQuote = true;
        if (i > 0)
            r += delimiter;
        if (needQuote) {
            r += quote;
            for (char c : s) {
                // A quote inside an item is doubled, so a"b becomes "a""b", and SetDelimitedText
                // undoes this.
                if (c == quote)
                    r += quote;
                r += c;
            }
            r += quote;
        } else {
            r += s;
        }
    }
    return r;
}

// Reads one item per round, then the blanks and at most one delimiter after it. Two delimiters in
// a row therefore give an empty item: "a,,b" yields "a", "" and "b". A blank also separates, so "a
// b,c" yields three items.
void TStrings::SetDelimitedText(std::string_view text, char delimiter, char quote)
{
    BeginUpdate();
    Clear();
    std::size_t i = 0;
    auto skipBlanks = [&] {
        // The delimiter is excluded because it may itself be a blank, such as a tab; skipping it
        // here would lose empty items.
        while (i < text.size() && static_cast<unsigned char>(text[i]) <= ' ' && text[i] != delimiter)
            ++i;
    };
    skipBlanks();
    while (i < text.size()) {
        std::string item;
        if (text[i] == quote) {
            ++i;
            // Blanks and delimiters are ordinary characters here. A doubled quote adds one quote,
            // a single one closes the item, and an item left unclosed runs to the end of the text.
            while (i < text.size()) {
                if (text[i] == quote) {
                    if (i + 1 < text.size() && text[i + 1] == quote) {
                        item += quote;
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                item += text[i++];
            }
        } else {
            // Unquoted items end at the delimiter or at a blank (the comma-text rule).
            while (i < text.size() && text[i] != delimiter && static_cast<unsigned char>(text[i]) > ' ')
                item += text[i++];
        }
        Add(item);
        skipBlanks();
        // A delimiter with nothing after it ends the text: "a," is one item.
        if (i < text.size() && text[i] == delimiter) {
            ++i;
            skipBlanks();
        }
    }
    EndUpdate();
}

std::string TStrings::CommaText() const { return DelimitedText(',', '"'); }
void TStrings::SetCommaText(std::string_view text) { SetDelimitedText(text, ',', '"'); }

void TStrings::LoadFromFile(const std::string& fileName)
{
    // Never waiting on a pipe or device at the name: ReadWholeFile opens without waiting and
    // reads regular files only.
    std::string bytes;
    if (const int rc = FileModel::ReadWholeFile(fileName, bytes); rc != FileModel::ioOk)
        throw Exceptions::EFOpenError("Cannot open file \"" + fileName + "\": " + FileModel::ReadFailureText(fileName, rc),
                                      rc);
    // The lines are replaced only after the whole file has been read, so a failed read leaves the
    // list as it was.
    SetText(bytes);
}

void TStrings::LoadFromStream(Streams::TStream& stream)
{
    SetText(stream.ReadAll());
}

void TStrings::SaveToFile(const std::string& fileName) const
{
    // The replacing writer under the folder's writers' lock: a reader sees the old text or the
    // new, whole; a kill leaves the old file; another user's file, a link the path rule refuses
    // or a pipe is refused, never written through.
    auto fail = [&](const std::string& why, int code) {
        throw Exceptions::EFCreateError("Cannot create file \"" + fileName + "\": " + why, code);
    };
    // The optional lets the lock be taken inside the try block, where its error becomes
    // EFCreateError, yet be held until the function returns, over both the refusal check and the
    // write.
    std::optional<FileModel::TFolderLock> lock;
    try {
        lock.emplace(FileModel::FolderOfFile(fileName));
    } catch (const Exceptions::EInOutError& e) {
        fail(e.Message, e.ErrorCode);
    }
    if (const std::string why = FileModel::ReplaceRefusal(fileName); !why.empty())
        fail(why, FileModel::ioAccessDenied);
    if (const int rc = FileModel::WriteWholeFile(fileName, Text()); rc != FileModel::ioOk)
        fail(FileModel::ResultText(rc), rc);
}

// ---- TStringList ----

TStringList::TStringList(std::initializer_list<std::string> lines)
{
    for (const auto& s : lines)
        Add(s);
}

void TStringList::CheckIndex(int index) const
{
    if (index < 0 || index >= Count())
        throw EListError("List index out of bounds (" + std::to_string(index) + ")");
}

void TStringList::Changed()
{
    if (UpdateCount() == 0 && OnChange)
        OnChange();
}

std::string TStringList::Get(int index) const
{
    CheckIndex(index);
    return items_[static_cast<std::size_t>(index)].text;
}

void TStringList::Put(int index, const std::string& s)
{
    // New text in place could break the order that Find depends on.
    if (sorted_)
        throw EListError("Operation not allowed on sorted list");
    CheckIndex(index);
    items_[static_cast<std::size_t>(index)].text = s;
    Changed();
}

void* TStringList::GetObject(int index) const
{
    CheckIndex(index);
    return items_[static_cast<std::size_t>(index)].object;
}

void TStringList::PutObject(int index, void* obj)
{
    CheckIndex(index);
    items_[static_cast<std::size_t>(index)].object = obj;
}

void TStringList::Insert(int index, const std::string& s)
{
    if (sorted_)
        throw EListError("Operation not allowed on sorted list");
    // Count() itself is a valid index here and appends, which is why CheckIndex is not used.
    if (index < 0 || index > Count())
        throw EListError("List index out of bounds (" + std::to_string(index) + ")");
    items_.insert(items_.begin() + index, Item{s, nullptr});
    Changed();
}

void TStringList::Delete(int index)
{
    CheckIndex(index);
    // The object pointer goes with the item, but what it points to is not freed; the list does not
    // own it.
    items_.erase(items_.begin() + index);
    Changed();
}

void TStringList::Clear()
{
    if (items_.empty())
        return;
    items_.clear();
    Changed();
}

// Needs the items in CompareStrings order, which also depends on CaseSensitive. When s is absent,
// index is where it belongs: looking for "b" in "a", "c" gives 1.
bool TStringList::Find(const std::string& s, int& index) const
{
    int lo = 0, hi = Count() - 1;
    bool found = false;
    while (lo <= hi) {
        int mid = (lo + hi) / 2;
        int c = CompareStrings(items_[static_cast<std::size_t>(mid)].text, s);
        if (c < 0) {
            lo = mid + 1;
        } else {
            hi = mid - 1;
            if (c == 0) {
                found = true;
                // With duplicates accepted the search goes on to the left and ends at the first
                // equal line: "b" in "a", "b", "b", "c" gives 1. Otherwise lo = mid, now above hi,
                // ends the loop at this match.
                if (Duplicates != TDuplicates::dupAccept)
                    lo = mid;
            }
        }
    }
    index = lo;
    return found;
}

int TStringList::Add(const std::string& s)
{
    // Duplicates has no effect on an unsorted list; the line is simply appended.
    if (!sorted_) {
        items_.push_back(Item{s, nullptr});
        Changed();
        return Count() - 1;
    }
    int index = 0;
    if (Find(s, index)) {
        switch (Duplicates) {
        case TDuplicates::dupIgnore:
            // The list is unchanged, so Changed is not called.
            return index;
        case TDuplicates::dupError:
            throw EListError("String list does not allow duplicates");
        case TDuplicates::dupAccept:
            break;
        }
    }
    // Goes straight to the vector because Insert refuses sorted lists. An accepted duplicate lands
    // before its equals, as Find returned the first of them.
    items_.insert(items_.begin() + index, Item{s, nullptr});
    Changed();
    return index;
}

int TStringList::IndexOf(const std::string& s) const
{
    if (!sorted_)
        return TStrings::IndexOf(s);
    int index = 0;
    return Find(s, index) ? index : -1;
}

void TStringList::Sort()
{
    // Equal lines keep their relative order, and objects travel with their text.
    std::stable_sort(items_.begin(), items_.end(),
                     [this](const Item& a, const Item& b) { return CompareStrings(a.text, b.text) < 0; });
    Changed();
}

void TStringList::CustomSort(const std::function<int(const TStringList&, int, int)>& compare)
{
    // Sort a permutation so that the comparison sees the list as it stands.
    std::vector<int> order(items_.size());
    for (std::size_t i = 0; i < order.size(); ++i)
        order[i] = static_cast<int>(i);
    // compare receives positions in the unchanged list, not texts. For C, A, B the order becomes
    // 1, 2, 0, and the copy below then builds A, B, C.
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return compare(*this, a, b) < 0; });
    std::vector<Item> sorted;
    sorted.reserve(items_.size());
    for (int i : order)
        sorted.push_back(items_[static_cast<std::size_t>(i)]);
    items_ = std::move(sorted);
    Changed();
}

void TStringList::SetSorted(bool sorted)
{
    // Sorts only when switching on; switching off leaves the lines in their present order.
    if (sorted && !sorted_)
        Sort();
    sorted_ = sorted;
}

}  // namespace StringLists
