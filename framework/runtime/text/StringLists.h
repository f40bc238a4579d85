// String lists: TStrings (the abstract list that controls expose as Lines and Items) and
// TStringList (the plain in-memory list).  A list holds byte strings with an optional object
// pointer each; it knows name=value lines and comma text.  Not thread-safe.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace Streams {
class TStream;
}

namespace StringLists {

enum class TDuplicates { dupIgnore, dupAccept, dupError };

class TStrings {
public:
    virtual ~TStrings() = default;

    // The primitive operations a descendant provides.
    virtual int Count() const = 0;
    virtual std::string Get(int index) const = 0;
    virtual void Put(int index, const std::string& s);
    virtual void* GetObject(int index) const;
    virtual void PutObject(int index, void* obj);
    virtual void Insert(int index, const std::string& s) = 0;
    virtual void Delete(int index) = 0;
    virtual void Clear() = 0;

    std::string operator[](int index) const { return Get(index); }
    std::string Strings(int index) const { return Get(index); }

    // Adds s (at the end, or at its sorted place in a sorted list); returns its index.
    virtual int Add(const std::string& s);
    int AddObject(const std::string& s, void* obj);
    void AddStrings(const TStrings& other);
    void Assign(const TStrings& other);
    // Index of the first line equal to s (without regard to ASCII case unless the list says so), or -1.
    virtual int IndexOf(const std::string& s) const;
    int IndexOfName(const std::string& name) const;
    int IndexOfObject(const void* obj) const;
    void Move(int from, int to);
    void Exchange(int a, int b);

    // name=value lines.
    std::string Names(int index) const;
    std::string ValueFromIndex(int index) const;
    std::string Values(const std::string& name) const;
    // Sets the value of name; an empty value deletes the line.
    void SetValue(const std::string& name, const std::string& value);

    // All lines, each followed by LineBreak ("\r\n" by default).  Setting it splits at CR LF, LF or CR.
    std::string Text() const;
    void SetText(std::string_view text);
    // Lines separated by commas, quoted with " where they hold a blank, comma or quote.
    std::string CommaText() const;
    void SetCommaText(std::string_view text);
    std::string DelimitedText(char delimiter, char quote) const;
    void SetDelimitedText(std::string_view text, char delimiter, char quote);

    // Whole-file I/O; throws Exceptions::EFOpenError when the file cannot be opened.
    // Descendants that show formatted text read their own format here.
    virtual void LoadFromFile(const std::string& fileName);
    void SaveToFile(const std::string& fileName) const;
    // Replaces the lines with the text from the stream's position to its end.
    virtual void LoadFromStream(Streams::TStream& stream);

    // Suspends change notification of descendants that show the list.
    virtual void BeginUpdate() { ++updateCount_; }
    virtual void EndUpdate() { if (updateCount_ > 0) --updateCount_; }
    int UpdateCount() const { return updateCount_; }

    bool CaseSensitive = false;
    char NameValueSeparator = '=';
    std::string LineBreak = "\r\n";

protected:
    int CompareStrings(const std::string& a, const std::string& b) const;

private:
    int updateCount_ = 0;
};

class TStringList : public TStrings {
public:
    TStringList() = default;
    TStringList(std::initializer_list<std::string> lines);

    int Count() const override { return static_cast<int>(items_.size()); }
    std::string Get(int index) const override;
    void Put(int index, const std::string& s) override;
    void* GetObject(int index) const override;
    void PutObject(int index, void* obj) override;
    void Insert(int index, const std::string& s) override;
    void Delete(int index) override;
    void Clear() override;
    int Add(const std::string& s) override;
    int IndexOf(const std::string& s) const override;

    // Binary search in a sorted list: true and the index when found, else false and the
    // insertion point.
    bool Find(const std::string& s, int& index) const;
    void Sort();
    void CustomSort(const std::function<int(const TStringList&, int, int)>& compare);

    bool Sorted() const { return sorted_; }
    void SetSorted(bool sorted);
    TDuplicates Duplicates = TDuplicates::dupIgnore;

    // Called after every change (controls that show the list hook in here).
    std::function<void()> OnChange;

private:
    struct Item {
        std::string text;
        void* object = nullptr;
    };
    void CheckIndex(int index) const;
    void Changed();

    std::vector<Item> items_;
    bool sorted_ = false;
};

}  // namespace StringLists
