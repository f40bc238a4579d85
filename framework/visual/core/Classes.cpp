/*
 * Gives components class lookup by name, ownership with removal notices, and a text form to be
 * stored in. An owner deletes what it owns; free notifications link two components both ways, so
 * each hears when the other goes. Reading runs from TLexer's tokens to ReadData, which hands
 * nested objects to ReadComponent and comes back through ReadState, and passes each property to
 * the component's ReadProperty, which fetches the one current value with ReadInteger, ReadString
 * and the like. TWriter walks the components and writes the same syntax. The class list and the
 * exception handler are shared by the whole program.
 */
#include "framework/visual/core/Classes.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <limits>
#include <strings.h>
#include <utility>

#include "framework/runtime/core/RuntimeHooks.h"
#include "framework/runtime/files/Streams.h"
#include "framework/runtime/text/Strings.h"

namespace Classes {

namespace {

// Built on first use, so classes can register from static initialisers in any order. It holds
// pointers only: a registered TClassInfo must live until it is unregistered.
std::vector<const TClassInfo*>& Registry()
{
    static std::vector<const TClassInfo*> list;
    return list;
}

TExceptionHandler& Handler()
{
    static TExceptionHandler handler;
    return handler;
}

bool IsIdentifier(const std::string& s)
{
    // The casts keep bytes above 127 from reaching isalpha and isalnum as negative numbers, which
    // those do not accept.
    if (s.empty() || !(std::isalpha(static_cast<unsigned char>(s[0])) || s[0] == '_'))
        return false;
    return std::all_of(s.begin(), s.end(), [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; });
}

}  // namespace

// Compares addresses, so it relies on one TClassInfo object per class; a class counts as
// inheriting from itself.
bool TClassInfo::InheritsFrom(const TClassInfo& cls) const
{
    for (const TClassInfo* c = this; c; c = c->Parent)
        if (c == &cls)
            return true;
    return false;
}

// Goes by name without regard to case, for class names that come from a text.
bool TClassInfo::InheritsFrom(const std::string& className) const
{
    for (const TClassInfo* c = this; c; c = c->Parent)
        if (strcasecmp(c->Name, className.c_str()) == 0)
            return true;
    return false;
}

const TClassInfo& TObject::StaticClass()
{
    // The null parent ends the walk in InheritsFrom.
    static const TClassInfo info{"TObject", nullptr, nullptr};
    return info;
}

// Registering the same object again does nothing. Another object whose name differs at most in
// case is refused, since GetClass could not tell the two apart.
void RegisterClass(const TClassInfo& cls)
{
    const TClassInfo* existing = GetClass(cls.Name);
    if (existing == &cls)
        return;
    if (existing)
        throw EComponentError(std::string("A class named ") + cls.Name + " is already registered");
    Registry().push_back(&cls);
}

void UnRegisterClass(const TClassInfo& cls) { std::erase(Registry(), &cls); }

const TClassInfo* GetClass(const std::string& name)
{
    for (const TClassInfo* c : Registry())
        if (strcasecmp(c->Name, name.c_str()) == 0)
            return c;
    return nullptr;
}

const TClassInfo& FindClass(const std::string& name)
{
    if (const TClassInfo* c = GetClass(name))
        return *c;
    throw EClassNotFound("Class " + name + " not found");
}

// The end of the line for Assign: it is reached when no derived class took the source, and
// refuses.
void TPersistent::Assign(const TPersistent& source)
{
    throw EConvertError("Cannot assign a " + source.ClassName() + " to a " + ClassName());
}

// False means that nobody knew the name; the reader turns it into an error. Overrides pass names
// they do not handle on to the inherited method.
bool TPersistent::ReadProperty(const std::string&, TReader&) { return false; }

void TPersistent::WriteProperties(TWriter&) const {}

std::string_view SubProperty(std::string_view name, std::string_view prefix)
{
    // The length is tested first, so that indexing the dot stays inside name. "Font.Size" with
    // prefix "Font" gives "Size"; "Font." and "FontSize" give an empty view. The result points
    // into name's characters and must not outlive them.
    if (name.size() <= prefix.size() + 1 || name[prefix.size()] != '.' ||
        strncasecmp(name.data(), prefix.data(), prefix.size()) != 0)
        return {};
    return name.substr(prefix.size() + 1);
}

TComponent::TComponent(TComponent* owner)
{
    if (owner)
        owner->InsertComponent(this);
}

TComponent::~TComponent() { Destroying(); }

// Runs its steps once, however often it is called. Linked components are told first, then the
// owned ones are deleted, and last this one leaves its owner.
void TComponent::Destroying()
{
    if (destroyed_)
        return;
    destroyed_ = true;
    state_ |= csDestroying;
    // Take the list first: a notified component may ask to be removed from it.
    std::vector<TComponent*> notifies;
    notifies.swap(freeNotifies_);
    for (TComponent* c : notifies) {
        // The other side's link goes before it is told, so it holds no entry for a component that
        // is going away.
        std::erase(c->freeNotifies_, this);
        c->Notification(this, TOperation::opRemove);
    }
    DestroyComponents();
    if (owner_)
        owner_->RemoveComponent(this);
}

void TComponent::SetState(TComponentState bits, bool on) { state_ = on ? (state_ | bits) : (state_ & ~bits); }

// Names are unique among one owner's components without regard to case; the empty name is free for
// all. FindComponent may find the component itself, which is how "Button1" can become "BUTTON1".
void TComponent::SetName(const std::string& name)
{
    if (name == name_)
        return;
    if (!name.empty() && !IsIdentifier(name))
        throw EComponentError("'" + name + "' is not a valid component name");
    if (!name.empty() && owner_) {
        TComponent* other = owner_->FindComponent(name);
        if (other && other != this)
            throw EComponentError("A component named " + name + " already exists");
    }
    name_ = name;
}

void TComponent::SetDesigning(bool designing)
{
    SetState(csDesigning, designing);
    for (TComponent* c : components_)
        c->SetDesigning(designing);
}

TComponent* TComponent::FindComponent(const std::string& name) const
{
    // Unnamed components have an empty name too and would otherwise match.
    if (name.empty())
        return nullptr;
    for (TComponent* c : components_)
        if (strcasecmp(c->name_.c_str(), name.c_str()) == 0)
            return c;
    return nullptr;
}

// Marks the whole tree of owned components; EndLoading is its counterpart and must follow.
void TComponent::BeginLoading()
{
    state_ |= csLoading | csReading;
    for (TComponent* c : components_)
        c->BeginLoading();
}

void TComponent::EndLoading()
{
    // Owned components finish first, so Loaded runs on a component after those it owns. The loop
    // uses a copy because a Loaded override may add or remove components.
    for (TComponent* c : std::vector<TComponent*>(components_))
        c->EndLoading();
    state_ &= ~csReading;
    Loaded();
}

// An override must call this one, or the component stays in the loading state.
void TComponent::Loaded() { state_ &= ~csLoading; }

// Links both components, each at most once, so it does not matter which of them is destroyed
// first. Null and the component itself are ignored.
void TComponent::FreeNotification(TComponent* component)
{
    if (!component || component == this)
        return;
    if (std::find(freeNotifies_.begin(), freeNotifies_.end(), component) == freeNotifies_.end())
        freeNotifies_.push_back(component);
    if (std::find(component->freeNotifies_.begin(), component->freeNotifies_.end(), this) == component->freeNotifies_.end())
        component->freeNotifies_.push_back(this);
}

void TComponent::RemoveFreeNotification(TComponent* component)
{
    if (!component)
        return;
    std::erase(freeNotifies_, component);
    std::erase(component->freeNotifies_, this);
}

void TComponent::Notification(TComponent* component, TOperation operation)
{
    // The other side of a free notification is gone: drop the link to it.
    if (operation == TOperation::opRemove && component)
        std::erase(freeNotifies_, component);
    // A component being destroyed does not spread the news among those it owns, as they are going
    // too; components linked by FreeNotification still hear it from Destroying.
    if (state_ & csDestroying)
        return;
    // A copy, since a notified component may change the list.
    for (TComponent* c : std::vector<TComponent*>(components_))
        if (c != component)
            c->Notification(component, operation);
}

void TComponent::InsertComponent(TComponent* component)
{
    if (!component || component->owner_ == this)
        return;
    // Tested before the old owner is touched, so a name clash leaves the ownership as it was.
    if (!component->name_.empty() && FindComponent(component->name_))
        throw EComponentError("A component named " + component->name_ + " already exists");
    if (component->owner_)
        component->owner_->RemoveComponent(component);
    components_.push_back(component);
    component->SetOwnerLink(this);
    // A component joining a form that is being designed takes over that state, with all it owns.
    if (state_ & csDesigning)
        component->SetDesigning(true);
    Notification(component, TOperation::opInsert);
}

void TComponent::RemoveComponent(TComponent* component)
{
    if (!component || component->owner_ != this)
        return;
    // Sent while the component is still owned and listed, so the receivers can still look it up.
    Notification(component, TOperation::opRemove);
    std::erase(components_, component);
    component->SetOwnerLink(nullptr);
}

void TComponent::DestroyComponents()
{
    // Each component leaves the list before it is deleted, so its destructor finds no owner to
    // call back. The list is looked at afresh each round because a delete may take other
    // components with it.
    while (!components_.empty()) {
        TComponent* c = components_.back();
        RemoveComponent(c);
        delete c;
    }
}

bool TComponent::ReadProperty(const std::string& name, TReader& reader)
{
    if (strcasecmp(name.c_str(), "Tag") == 0) {
        Tag = static_cast<intptr_t>(reader.ReadInt64());
        return true;
    }
    return TPersistent::ReadProperty(name, reader);
}

void TComponent::WriteProperties(TWriter& writer) const
{
    TPersistent::WriteProperties(writer);
    // Zero is the value left out of the text, so reading a component without a Tag line leaves its
    // Tag alone.
    if (Tag != 0)
        writer.WriteInteger("Tag", Tag);
}

void TComponent::ReadState(TReader& reader) { reader.ReadData(*this); }

void TComponent::GetChildren(const TGetChildProc& proc, const TComponent* root) const
{
    // Only the root lists components here, and only those without a parent, so that one with a
    // parent is not written twice.
    if (root != this)
        return;
    for (TComponent* c : components_)
        if (!c->HasParent())
            proc(c);
}

// Returns the handler it replaces, so the caller can put that one back later.
TExceptionHandler SetExceptionHandler(TExceptionHandler handler) { return std::exchange(Handler(), std::move(handler)); }

void HandleException(TObject* sender, const std::exception& e)
{
    // EAbort ends an action silently: neither the handler nor the message box sees it.
    if (dynamic_cast<const Exceptions::EAbort*>(&e))
        return;
    if (TExceptionHandler& h = Handler()) {
        h(sender, e);
        return;
    }
    RuntimeHooks::MessageBox(e.what(), "Error", RuntimeHooks::MB_OK | RuntimeHooks::MB_ICONERROR);
}

// The border between handlers and the code that calls them, such as Qt's signals: exceptions
// derived from std::exception stop here, others pass through.
void SafeInvoke(TObject* sender, const std::function<void()>& fn)
{
    try {
        fn();
    } catch (const std::exception& e) {
        HandleException(sender, e);
    }
}

// ---- resource text ------------------------------------------------------------------------

namespace {

// Objects nested deeper than this are refused, so that hostile text cannot exhaust the stack.
constexpr int kMaxNesting = 64;
constexpr int kIndentWidth = 2;
// Bytes a written string keeps between quotes; the others are written as #code.
constexpr unsigned char kFirstPrintable = 0x20;
constexpr unsigned char kLastPrintable = 0x7E;
constexpr int kMaxCharCode = 0xFF;
// Longest piece of a value quoted in a message.
constexpr size_t kMaxQuoted = 40;
// Bytes of binary data on one written line (two hexadecimal digits each).
constexpr size_t kBinaryBytesPerLine = 32;
constexpr char kBinaryOpen = '{', kBinaryClose = '}';

// ASCII only: the text's meaning must not follow the user's locale.
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsHexDigit(char c) { return IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
bool IsIdentStart(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
bool IsIdentChar(char c) { return IsIdentStart(c) || IsDigit(c); }
bool IsSymbol(char c) { return c > ' ' && c < '\x7F' && !IsIdentChar(c); }
// Expects a hexadecimal digit. Setting bit 0x20 makes a letter lower case: 'B' becomes 'b', and
// 'b' - 'a' + 10 is 11.
int HexValue(char c) { return IsDigit(c) ? c - '0' : (c | 0x20) - 'a' + 10; }

std::string Shorten(const std::string& s) { return s.size() <= kMaxQuoted ? s : s.substr(0, kMaxQuoted) + "..."; }

// "TWipeTransition (TransWipe)", for messages.
std::string Describe(const TComponent& c) { return c.Name().empty() ? c.ClassName() : c.ClassName() + " (" + c.Name() + ")"; }

// Switches between quoted runs and #codes as the bytes need it. It's followed by a carriage return
// and a line feed becomes 'It''s'#13#10: the inner quote is doubled, the run is closed, and two
// codes follow.
std::string QuoteString(std::string_view s)
{
    if (s.empty())
        return "''";
    std::string out;
    bool quoted = false;
    for (char ch : s) {
        // Without the cast, byte 0xE9 could be negative; with it the text is #233.
        const auto c = static_cast<unsigned char>(ch);
        if (c >= kFirstPrintable && c <= kLastPrintable) {
            if (!quoted)
                out += '\'';
            quoted = true;
            out += ch;
            if (ch == '\'')
                out += '\'';
        } else {
            if (quoted)
                out += '\'';
            quoted = false;
            out += '#' + std::to_string(c);
        }
    }
    if (quoted)
        out += '\'';
    return out;
}

}  // namespace

struct TReader::TToken {
    enum TKind { tkEnd, tkIdent, tkInteger, tkFloat, tkString, tkSymbol, tkBinary };
    TKind Kind = tkEnd;
    std::string Text;  // identifier, string contents, number as spelled, the symbol, or the bytes
    int64_t Integer = 0;
    double Float = 0;
    int Line = 1;

    bool Is(char symbol) const { return Kind == tkSymbol && Text.size() == 1 && Text[0] == symbol; }
    // Keywords ignore case, and only an identifier can be one: the string 'end' does not end an
    // object.
    bool IsWord(std::string_view word) const { return Kind == tkIdent && Strings::SameTextAscii(Text, word); }
    std::string Spelling() const
    {
        switch (Kind) {
        case tkEnd: return "the end of the text";
        case tkString: return "the string '" + Shorten(Text) + "'";
        case tkBinary: return "binary data";
        default: return "'" + Shorten(Text) + "'";
        }
    }
};

// Splits the text into tokens, one ahead, counting lines.
class TReader::TLexer {
public:
    // Reads the first token at once, so a malformed start throws from the constructor. The text
    // and the reader are held by reference and must outlive the lexer.
    TLexer(const std::string& text, const TReader& reader) : text_(text), reader_(reader) { Advance(); }
    const TToken& Peek() const { return token_; }
    // Advancing also reads the token after the one returned, so an error in that one shows up
    // here, with its own line.
    TToken Next()
    {
        TToken t = std::move(token_);
        Advance();
        return t;
    }

private:
    // Past the end it gives a zero character, which is no digit, letter or quote, so the scanning
    // loops stop without testing the length.
    char At(size_t i) const { return i < text_.size() ? text_[i] : '\0'; }
    void Advance();
    void LexNumber();
    void LexString();
    void LexBinary();

    const std::string& text_;
    const TReader& reader_;
    size_t pos_ = 0;
    int line_ = 1;
    TToken token_;
};

void TReader::TLexer::Advance()
{
    while (pos_ < text_.size()) {
        const char c = text_[pos_];
        if (c == '\n')
            ++line_;
        else if (c != ' ' && c != '\t' && c != '\r')
            break;
        ++pos_;
    }
    // Starts from a blank token, whose kind is tkEnd; at the end of the text it stays so, however
    // often Advance is called.
    token_ = TToken{};
    token_.Line = line_;
    if (pos_ >= text_.size())
        return;
    const char c = text_[pos_];
    if (IsIdentStart(c)) {
        const size_t start = pos_;
        while (IsIdentChar(At(pos_)))
            ++pos_;
        token_.Kind = TToken::tkIdent;
        token_.Text = text_.substr(start, pos_ - start);
    } else if (IsDigit(c) || c == '$' || ((c == '-' || c == '+') && (IsDigit(At(pos_ + 1)) || At(pos_ + 1) == '$'))) {
        LexNumber();
    } else if (c == '\'' || c == '#') {
        LexString();
    } else if (c == kBinaryOpen) {
        LexBinary();
    } else if (IsSymbol(c)) {
        token_.Kind = TToken::tkSymbol;
        token_.Text = std::string(1, c);
        ++pos_;
    } else {
        reader_.Error(line_, "unexpected character (code " + std::to_string(static_cast<unsigned char>(c)) + ")");
    }
}

// Reads an optional sign, then '$' with hexadecimal digits or a decimal number. "-$10" gives -16,
// "2.5" and "1e3" are floats, "12" is an integer.
void TReader::TLexer::LexNumber()
{
    const size_t start = pos_;
    bool negative = false;
    if (text_[pos_] == '-' || text_[pos_] == '+')
        negative = text_[pos_++] == '-';
    if (At(pos_) == '$') {
        const size_t digits = ++pos_;
        while (IsHexDigit(At(pos_)))
            ++pos_;
        uint64_t value = 0;
        auto [end, ec] = std::from_chars(text_.data() + digits, text_.data() + pos_, value, 16);
        // Values above the largest int64_t are refused here, so the cast and the change of sign
        // below cannot overflow.
        if (pos_ == digits || ec != std::errc() || value > static_cast<uint64_t>(std::numeric_limits<int64_t>::max()))
            reader_.Error(line_, "malformed or too large number '" + Shorten(text_.substr(start, pos_ - start)) + "'");
        token_.Kind = TToken::tkInteger;
        token_.Integer = negative ? -static_cast<int64_t>(value) : static_cast<int64_t>(value);
    } else {
        bool isFloat = false;
        while (IsDigit(At(pos_)))
            ++pos_;
        // A point belongs to the number only when a digit follows it.
        if (At(pos_) == '.' && IsDigit(At(pos_ + 1))) {
            isFloat = true;
            for (++pos_; IsDigit(At(pos_));)
                ++pos_;
        }
        if ((At(pos_) == 'e' || At(pos_) == 'E') &&
            (IsDigit(At(pos_ + 1)) || ((At(pos_ + 1) == '-' || At(pos_ + 1) == '+') && IsDigit(At(pos_ + 2))))) {
            isFloat = true;
            // Steps over the 'e' and the character after it, a sign or the first digit: in "1e-5"
            // the loop goes on at the 5.
            for (pos_ += 2; IsDigit(At(pos_));)
                ++pos_;
        }
        // from_chars takes no '+'.
        const size_t from = text_[start] == '+' ? start + 1 : start;
        std::errc ec;
        if (isFloat) {
            token_.Kind = TToken::tkFloat;
            ec = std::from_chars(text_.data() + from, text_.data() + pos_, token_.Float).ec;
            if (ec == std::errc() && !std::isfinite(token_.Float))
                ec = std::errc::result_out_of_range;
        } else {
            token_.Kind = TToken::tkInteger;
            // from_chars reads the minus sign itself, so the smallest int64_t is accepted in
            // decimal.
            ec = std::from_chars(text_.data() + from, text_.data() + pos_, token_.Integer).ec;
        }
        if (ec != std::errc())
            reader_.Error(line_, "number '" + Shorten(text_.substr(start, pos_ - start)) + "' is out of range");
    }
    // A number must not run into a word: "12abc" is refused with "12a" in the message, instead of
    // being read as 12 and abc.
    if (IsIdentChar(At(pos_)) || At(pos_) == '$')
        reader_.Error(line_, "malformed number '" + Shorten(text_.substr(start, pos_ + 1 - start)) + "'");
    token_.Text = text_.substr(start, pos_ - start);
}

// Quoted runs and #codes that touch form one string: 'a'#13'b' gives three characters.
void TReader::TLexer::LexString()
{
    token_.Kind = TToken::tkString;
    while (At(pos_) == '\'' || At(pos_) == '#') {
        if (text_[pos_] == '#') {
            const size_t digits = ++pos_;
            int code = 0;
            // Stops once the code passes 255, so a long row of digits cannot overflow: "#9999"
            // stops at 999 and is refused.
            while (IsDigit(At(pos_)) && code <= kMaxCharCode)
                code = code * 10 + (text_[pos_++] - '0');
            if (pos_ == digits || code > kMaxCharCode)
                reader_.Error(line_, "a character code from #0 to #255 expected");
            token_.Text += static_cast<char>(code);
            continue;
        }
        for (++pos_;; ++pos_) {
            const char c = At(pos_);
            // The end is told by position, because a zero byte inside the text looks the same to
            // At.
            if (pos_ >= text_.size() || c == '\n' || c == '\r')
                reader_.Error(line_, "string not closed before the end of the line");
            if (c == '\'') {
                // A quote followed by another stands for one quote and the string goes on; a
                // single one ends it.
                if (At(pos_ + 1) != '\'') {
                    ++pos_;
                    break;
                }
                ++pos_;
            }
            token_.Text += c;
        }
    }
}

// Binary data: pairs of hexadecimal digits, with blanks and line ends anywhere between them.
void TReader::TLexer::LexBinary()
{
    token_.Kind = TToken::tkBinary;
    const int startLine = line_;
    int high = -1;  // the first digit of a pair, while the second is awaited
    for (++pos_;; ++pos_) {
        if (pos_ >= text_.size())
            reader_.Error(startLine, "binary data not closed with '}' before the end of the text");
        const char c = text_[pos_];
        if (c == kBinaryClose) {
            if (high >= 0)
                reader_.Error(line_, "binary data ends in the middle of a byte (an odd number of digits)");
            ++pos_;
            return;
        }
        if (c == '\n') {
            ++line_;
        } else if (IsHexDigit(c)) {
            // Two digits make a byte: '4' waits in high, then '1' gives 4 * 16 + 1 = 65, the
            // letter A.
            if (high < 0) {
                high = HexValue(c);
            } else {
                token_.Text += static_cast<char>(high * 16 + HexValue(c));
                high = -1;
            }
        } else if (c != ' ' && c != '\t' && c != '\r') {
            reader_.Error(line_, "hexadecimal digit expected in binary data, not the character code " +
                                     std::to_string(static_cast<unsigned char>(c)));
        }
    }
}

// Tracks the components a read creates, through free notifications, so that a failed read
// frees each of them once, whatever frees what.
class TReader::TCreatedWatch : public TComponent {
public:
    TCreatedWatch() : TComponent(nullptr) {}
    ~TCreatedWatch() override { Release(); }

    void Add(TComponent* c)
    {
        items.push_back(c);
        FreeNotification(c);
    }
    // Forgets them: they stay.
    void Release()
    {
        for (TComponent* c : items)
            RemoveFreeNotification(c);
        items.clear();
    }
    // Frees them, the last created first.
    void FreeAll()
    {
        while (!items.empty()) {
            TComponent* c = items.back();
            items.pop_back();
            // The link goes before the delete, so the component being freed does not report back
            // here. Components freed along with it still do, and Notification takes them off the
            // list.
            RemoveFreeNotification(c);
            delete c;
        }
    }
    void Notification(TComponent* component, TOperation operation) override
    {
        TComponent::Notification(component, operation);
        if (operation == TOperation::opRemove)
            std::erase(items, component);
    }

    std::vector<TComponent*> items;
};

TReader::TReader(std::string text, std::string sourceName) : text_(std::move(text)), source_(std::move(sourceName)) {}

TReader::~TReader() = default;

std::string TReader::Where(int line) const { return source_ + ", line " + std::to_string(line) + ": "; }

// Always throws, so the code after a call to it can count on the tested condition.
void TReader::Error(int line, const std::string& message) const { throw EReadError(Where(line) + message); }

// Reads one whole text into root. Components created on the way belong to created_ until
// everything has succeeded: a failure deletes them and takes back a name given here, but property
// values already set on root stay.
void TReader::ReadRootComponent(TComponent& root)
{
    // root_ is set before anything is read, so a reader whose read failed cannot be used again
    // either.
    if (root_)
        throw EReadError(source_ + ": a reader reads its text once");
    root_ = owner_ = &root;
    parent_ = nullptr;
    created_ = std::make_unique<TCreatedWatch>();
    bool named = false;
    root.SetState(csLoading | csReading, true);
    try {
        lexer_ = std::make_unique<TLexer>(text_, *this);
        const TToken first = lexer_->Next();
        if (!first.IsWord("object"))
            Error(first.Line, "'object' expected, not " + first.Spelling());
        auto [name, className] = ReadHeader();
        if (!root.InheritsFrom(className))
            Error(first.Line, "the text describes a " + className + ", not a " + root.ClassName());
        // A root that has a name keeps it; the name in the text is only for an unnamed one.
        if (root.Name().empty() && !name.empty()) {
            SetComponentName(root, name, first.Line);
            named = true;
        }
        ReadData(root);
        if (lexer_->Peek().Kind != TToken::tkEnd)
            Error(lexer_->Peek().Line, "text after the end of " + Describe(root));
        const std::vector<TComponent*> made = created_->items;
        // Reading ends for all components before the first Loaded runs, so that a Loaded method
        // finds the others with their properties set.
        for (TComponent* c : made)
            c->SetState(csReading, false);
        root.SetState(csReading, false);
        for (TComponent* c : made)
            c->Loaded();
        root.Loaded();
        // Comes last, so that an exception from a Loaded method still frees the new components.
        created_->Release();
    } catch (...) {
        created_->FreeAll();
        root.SetState(csLoading | csReading, false);
        if (named)
            root.name_.clear();
        throw;
    }
}

// Reads what follows 'object': "Label1: TLabel" gives both parts, "TLabel" alone gives an empty
// name and the class.
std::pair<std::string, std::string> TReader::ReadHeader()
{
    TToken first = lexer_->Next();
    if (first.Kind != TToken::tkIdent)
        Error(first.Line, "object name or class name expected, not " + first.Spelling());
    if (!lexer_->Peek().Is(':'))
        return {std::string(), std::move(first.Text)};
    lexer_->Next();
    TToken cls = lexer_->Next();
    if (cls.Kind != TToken::tkIdent)
        Error(cls.Line, "class name expected after '" + first.Text + ":', not " + cls.Spelling());
    return {std::move(first.Text), std::move(cls.Text)};
}

void TReader::SetComponentName(TComponent& component, const std::string& name, int line)
{
    try {
        component.SetName(name);
    } catch (const EComponentError& e) {
        // SetName knows nothing of the text, so its error gets the source and line here.
        throw EComponentError(Where(line) + e.Message);
    }
}

// Reads property lines and nested objects up to the matching 'end', which it takes as well.
void TReader::ReadData(TComponent& instance)
{
    for (;;) {
        const TToken& t = lexer_->Peek();
        if (t.Kind == TToken::tkEnd)
            Error(t.Line, "'end' expected for " + Describe(instance) + " before the end of the text");
        if (t.Kind != TToken::tkIdent)
            Error(t.Line, "property name, 'object' or 'end' expected, not " + t.Spelling());
        if (t.IsWord("end")) {
            lexer_->Next();
            return;
        }
        if (t.IsWord("object")) {
            // t refers to the lexer's own token, which Next replaces, so the line is copied first.
            const int line = t.Line;
            lexer_->Next();
            TComponent* const savedParent = parent_;
            TComponent* const savedOwner = owner_;
            parent_ = instance.GetChildParent();
            // Nested objects belong to the root unless the instance names an owner of its own.
            // Parent and owner are put back afterwards for the objects that follow.
            owner_ = instance.GetChildOwner() ? instance.GetChildOwner() : root_;
            ReadComponent(line);
            parent_ = savedParent;
            owner_ = savedOwner;
            continue;
        }
        ReadPropertyLine(instance);
    }
}

// Creates a registered class and lets the new component read its own content. The root does not
// count towards the depth, so 64 levels below it are accepted and the next is refused.
void TReader::ReadComponent(int line)
{
    if (++depth_ > kMaxNesting)
        Error(line, "objects nested more than " + std::to_string(kMaxNesting) + " deep");
    auto [name, className] = ReadHeader();
    const TClassInfo* cls = GetClass(className);
    if (!cls)
        throw EClassNotFound(Where(line) + "Class " + className + " not found");
    if (!cls->Create)
        Error(line, "class " + className + " cannot be created from a resource");
    TComponent* c = cls->Create(owner_);
    // Handed over at once, so an error in its name or properties already finds it on the list of
    // those to free.
    created_->Add(c);
    c->SetState(csLoading | csReading, true);
    if (!name.empty())
        SetComponentName(*c, name, line);
    // By default this leads back to ReadData; a class may override ReadState to do more around it.
    c->ReadState(*this);
    --depth_;
}

// Reads "name = value", where the name may have parts, as in Font.Size. The value is parsed in
// full and kept in value_ before the component is asked, so ReadProperty can pick the Read method
// that suits the property.
void TReader::ReadPropertyLine(TComponent& instance)
{
    TToken first = lexer_->Next();
    const int line = first.Line;
    std::string name = std::move(first.Text);
    while (lexer_->Peek().Is('.')) {
        lexer_->Next();
        TToken part = lexer_->Next();
        if (part.Kind != TToken::tkIdent)
            Error(part.Line, "property name expected after '" + name + ".', not " + part.Spelling());
        name += '.' + part.Text;
    }
    const TToken eq = lexer_->Next();
    if (!eq.Is('='))
        Error(eq.Line, "'=' expected after " + name + ", not " + eq.Spelling());
    value_ = std::make_unique<TValue>(ReadValue());
    propertyInstance_ = &instance;
    propertyName_ = name;
    propertyLine_ = line;
    bool handled = false;
    try {
        // Read errors raised by this reader already name the place and pass unchanged; the other
        // framework exceptions get the line, property and component added.
        handled = instance.ReadProperty(name, *this);
    } catch (const EReadError&) {
        throw;
    } catch (const Exceptions::Exception& e) {
        Error(line, "cannot set property " + name + " of " + Describe(instance) + ": " + e.Message);
    }
    if (!handled)
        Error(line, "property " + name + " does not exist in " + Describe(instance));
    value_.reset();
    // From here on Value refuses calls until the next property.
    propertyInstance_ = nullptr;
}

TReader::TValue TReader::ReadValue()
{
    TToken t = lexer_->Next();
    TValue v{};
    switch (t.Kind) {
    case TToken::tkInteger:
        v.Kind = TValueKind::vaInteger;
        v.Integer = t.Integer;
        return v;
    case TToken::tkFloat:
        v.Kind = TValueKind::vaFloat;
        v.Float = t.Float;
        return v;
    case TToken::tkIdent:
        // Without this test, a line that lacks its value would swallow the keyword that closes the
        // object or opens the next one.
        if (t.IsWord("end") || t.IsWord("object"))
            break;
        v.Kind = TValueKind::vaIdent;
        v.Text = std::move(t.Text);
        return v;
    case TToken::tkString:
        v.Kind = TValueKind::vaString;
        v.Text = std::move(t.Text);
        // A long string may be split into pieces joined by '+', also across lines, as line ends
        // are only blanks between tokens.
        while (lexer_->Peek().Is('+')) {
            lexer_->Next();
            TToken more = lexer_->Next();
            if (more.Kind != TToken::tkString)
                Error(more.Line, "string expected after '+', not " + more.Spelling());
            v.Text += more.Text;
        }
        return v;
    case TToken::tkSymbol:
        if (t.Is('[')) {
            v.Kind = TValueKind::vaSet;
            if (lexer_->Peek().Is(']')) {
                lexer_->Next();
                return v;
            }
            // A member must follow each comma, so "[a, b]" is read and "[a,]" is refused.
            for (;;) {
                TToken item = lexer_->Next();
                if (item.Kind != TToken::tkIdent)
                    Error(item.Line, "set member expected, not " + item.Spelling());
                v.Items.push_back(std::move(item.Text));
                const TToken sep = lexer_->Next();
                if (sep.Is(']'))
                    return v;
                if (!sep.Is(','))
                    Error(sep.Line, "',' or ']' expected in a set, not " + sep.Spelling());
            }
        }
        if (t.Is('(') || t.Is('<'))
            Error(t.Line, "lists and collections are not supported");
        break;
    case TToken::tkBinary:
        v.Kind = TValueKind::vaBinary;
        v.Text = std::move(t.Text);
        return v;
    case TToken::tkEnd:
        break;
    }
    Error(t.Line, "value expected, not " + t.Spelling());
}

// Valid only while a component's ReadProperty runs for a line; a Read method called at any other
// time gets an exception.
const TReader::TValue& TReader::Value() const
{
    if (!value_)
        throw EReadError(source_ + ": no property value is being read");
    return *value_;
}

namespace {

std::string DescribeValue(const TReader::TValue& v)
{
    switch (v.Kind) {
    case TReader::TValueKind::vaInteger: return std::to_string(v.Integer);
    case TReader::TValueKind::vaFloat: return "the number " + std::to_string(v.Float);
    case TReader::TValueKind::vaString: return "the string '" + Shorten(v.Text) + "'";
    case TReader::TValueKind::vaIdent: return "'" + Shorten(v.Text) + "'";
    case TReader::TValueKind::vaSet: return "a set";
    case TReader::TValueKind::vaBinary: return "binary data";
    }
    return "a value";
}

}  // namespace

// Always throws, which is why the Read methods may end with a call to it and return nothing there.
void TReader::PropertyError(const std::string& why) const
{
    throw EReadError(Where(propertyLine_) + "invalid value for property " + propertyName_ + " of " +
                     (propertyInstance_ ? Describe(*propertyInstance_) : std::string("an object")) + ": " + why);
}

int TReader::Line() const { return propertyLine_; }

int64_t TReader::ReadInt64()
{
    const TValue& v = Value();
    if (v.Kind != TValueKind::vaInteger)
        PropertyError("an integer expected, not " + DescribeValue(v));
    return v.Integer;
}

int TReader::ReadInteger()
{
    const int64_t x = ReadInt64();
    // Tested at full width, before the cast could cut the number short.
    if (x < std::numeric_limits<int>::min() || x > std::numeric_limits<int>::max())
        PropertyError(std::to_string(x) + " is out of range");
    return static_cast<int>(x);
}

double TReader::ReadFloat()
{
    const TValue& v = Value();
    if (v.Kind == TValueKind::vaFloat)
        return v.Float;
    // "5" reaches the reader as an integer, so a float property has to take that kind too.
    if (v.Kind == TValueKind::vaInteger)
        return static_cast<double>(v.Integer);
    PropertyError("a number expected, not " + DescribeValue(v));
}

bool TReader::ReadBoolean()
{
    const TValue& v = Value();
    if (v.Kind == TValueKind::vaIdent && Strings::SameTextAscii(v.Text, "True"))
        return true;
    if (v.Kind == TValueKind::vaIdent && Strings::SameTextAscii(v.Text, "False"))
        return false;
    PropertyError("True or False expected, not " + DescribeValue(v));
}

std::string TReader::ReadString()
{
    const TValue& v = Value();
    if (v.Kind != TValueKind::vaString)
        PropertyError("a quoted string expected, not " + DescribeValue(v));
    return v.Text;
}

std::string TReader::ReadIdent()
{
    const TValue& v = Value();
    if (v.Kind != TValueKind::vaIdent)
        PropertyError("an identifier expected, not " + DescribeValue(v));
    return v.Text;
}

std::vector<std::string> TReader::ReadSet()
{
    const TValue& v = Value();
    if (v.Kind != TValueKind::vaSet)
        PropertyError("a set [...] expected, not " + DescribeValue(v));
    return v.Items;
}

std::string TReader::ReadBinary()
{
    const TValue& v = Value();
    if (v.Kind != TValueKind::vaBinary)
        PropertyError("binary data {...} expected, not " + DescribeValue(v));
    return v.Text;
}

// Returns the position in names, so the caller must list them in the order of the values it casts
// to.
int TReader::ReadEnum(std::span<const std::string_view> names)
{
    const std::string ident = ReadIdent();
    for (size_t i = 0; i < names.size(); ++i)
        if (Strings::SameTextAscii(ident, names[i]))
            return static_cast<int>(i);
    std::string list;
    for (std::string_view n : names)
        list += (list.empty() ? "" : ", ") + std::string(n);
    PropertyError("'" + Shorten(ident) + "' is not one of " + list);
}

TReader::TValueKind TReader::ValueKind() const { return Value().Kind; }

// Resets all state first, so one writer can write several components in turn.
std::string TWriter::WriteRootComponent(const TComponent& root)
{
    out_.clear();
    root_ = &root;
    indent_ = 0;
    prefix_.clear();
    WriteComponent(root);
    return std::move(out_);
}

void TWriter::WriteComponent(const TComponent& component)
{
    // The root is at 0, so 64 levels below it are written, the same depth the reader accepts.
    if (indent_ > kMaxNesting)
        throw Exceptions::EWriteError("Cannot write " + Describe(component) + ": objects nested more than " +
                                      std::to_string(kMaxNesting) + " deep");
    out_.append(static_cast<size_t>(indent_ * kIndentWidth), ' ');
    out_ += "object " + (component.Name().empty() ? std::string() : component.Name() + ": ") + component.ClassName() + "\n";
    ++indent_;
    // Properties come before the nested objects, so the component has its own values by the time
    // its children are read.
    component.WriteProperties(*this);
    component.GetChildren([this](TComponent* child) { WriteComponent(*child); }, root_);
    --indent_;
    out_.append(static_cast<size_t>(indent_ * kIndentWidth), ' ');
    out_ += "end\n";
}

void TWriter::WriteLine(std::string_view name, std::string_view valueText)
{
    out_.append(static_cast<size_t>(indent_ * kIndentWidth), ' ');
    // Inside WriteNested the prefix makes the full name, such as Font.Size.
    out_ += prefix_;
    out_ += name;
    out_ += " = ";
    out_ += valueText;
    out_ += '\n';
}

void TWriter::WriteInteger(std::string_view name, int64_t value) { WriteLine(name, std::to_string(value)); }

void TWriter::WriteFloat(std::string_view name, double value)
{
    if (!std::isfinite(value))
        throw Exceptions::EWriteError("Cannot write " + std::string(name) + ": not a finite number");
    char buf[64];
    // Without a precision, to_chars gives the shortest text that reads back as the same number. 5
    // comes out as "5" and gets its ".0" below.
    const auto end = std::to_chars(buf, buf + sizeof buf, value).ptr;
    std::string text(buf, end);
    // A number without a fraction or exponent would read back as an integer.
    if (text.find_first_of(".e") == std::string::npos)
        text += ".0";
    WriteLine(name, text);
}

void TWriter::WriteBoolean(std::string_view name, bool value) { WriteLine(name, value ? "True" : "False"); }

void TWriter::WriteString(std::string_view name, std::string_view value) { WriteLine(name, QuoteString(value)); }

void TWriter::WriteIdent(std::string_view name, std::string_view ident) { WriteLine(name, ident); }

void TWriter::WriteSet(std::string_view name, const std::vector<std::string>& items)
{
    std::string text = "[";
    for (size_t i = 0; i < items.size(); ++i)
        text += (i ? ", " : "") + items[i];
    WriteLine(name, text + "]");
}

// Lines hold 32 bytes, so 40 bytes give one line of 64 digits and one of 16; no bytes give "{}".
// The reader skips the line ends and the indent.
void TWriter::WriteBinary(std::string_view name, std::string_view bytes)
{
    static constexpr char kHexDigits[] = "0123456789ABCDEF";
    std::string text(1, kBinaryOpen);
    for (size_t i = 0; i < bytes.size(); ++i) {
        if (i % kBinaryBytesPerLine == 0) {
            text += '\n';
            text.append(static_cast<size_t>((indent_ + 1) * kIndentWidth), ' ');
        }
        const auto b = static_cast<unsigned char>(bytes[i]);
        text += kHexDigits[b >> 4];
        text += kHexDigits[b & 0xF];
    }
    WriteLine(name, text + kBinaryClose);
}

// Writes the object's properties as lines of the component around it, each with name and a dot in
// front. Calls may nest, as the prefix grows and is then put back.
void TWriter::WriteNested(std::string_view name, const TPersistent& object)
{
    const std::string saved = prefix_;
    prefix_ += std::string(name) + ".";
    object.WriteProperties(*this);
    prefix_ = saved;
}

void ReadComponentResText(const std::string& text, TComponent& root, const std::string& sourceName)
{
    TReader reader(text, sourceName);
    reader.ReadRootComponent(root);
}

void ReadComponentResFile(const std::string& fileName, TComponent& root)
{
    std::string text;
    {
        // The inner block closes the file before the text is parsed. The file name also serves as
        // the source name in error messages.
        Streams::TFileStream file(fileName, Streams::fmOpenRead | Streams::fmShareDenyNone);
        text = file.ReadAll();
    }
    ReadComponentResText(text, root, fileName);
}

std::string WriteComponentResText(const TComponent& root)
{
    TWriter writer;
    return writer.WriteRootComponent(root);
}

void WriteComponentResFile(const std::string& fileName, const TComponent& root)
{
    // The text is complete before the file is created, so a component that cannot be written
    // leaves an existing file untouched.
    const std::string text = WriteComponentResText(root);
    Streams::TFileStream file(fileName, Streams::fmCreate);
    file.WriteBuffer(text.data(), static_cast<int64_t>(text.size()));
}

}  // namespace Classes
