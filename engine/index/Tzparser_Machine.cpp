/*
 * Runs the postfix code of a compiled expression against the current record. RunExpression sets a
 * Machine on the handle; each instruction pops its operands from the value stack and pushes one
 * result, and the bottom value at the end is stored in the handle, where ResultPtr points to it.
 * Field reads go through Source. The room of texts on the stack is counted against the handle's
 * PoolSize, although the pool memory itself is written only when the result is stored. Errors are
 * recorded with SetError and a substitute value is pushed, so a run goes on to its end. The stack
 * is shared by successive runs, so one run must not start inside another.
 */
#include "engine/index/Tzparser.h"
#include "engine/index/Tzparser_internal.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

#include "engine/storage/Timedate.h"
#include "engine/storage/Tzcommon.h"
#include "engine/storage/Tzutils.h"
#include "framework/runtime/text/DateTimes.h"
#include "framework/runtime/text/Numbers.h"

namespace Tzparser {

namespace Base = Tzcommon;
using namespace Tzndxlow;

namespace {

// =====================================================================  evaluator

struct Value {
    char Type = 0;
    double Number = 0;
    // Truth values, and also the field and area numbers that ReadField pops; those arrive as L
    // constants and are not limited to 0 and 1.
    int32_t Logical = 0;
    std::string Text;
    uint32_t PoolBytes = 0;  // working-pool room this text holds
};

class Machine {
public:
    // stack: the value stack, kept between runs so that its room is reused.
    Machine(ParseBufferStruct& e, std::vector<Value>& stack) : e_(e), stack_(stack) {}

    void Run()
    {
        // Finish leaves the previous result on the shared stack. Without the clear it would still
        // be the bottom value and would be returned as the result of this run.
        stack_.clear();
        poolUsed_ = 0;
        for (const StackNode& n : e_.CodeList) {
            if (n.OpCode == OpEnd)
                break;
            Execute(n);
        }
        Finish();
    }

private:
    // ---- stack and pool

    void PushText(std::string s)
    {
        // The cut comes before the room is counted, so a text asks for at most 256 bytes with its
        // terminator, which just fits an otherwise unused pool of the default size.
        if (s.size() > MaxTextValue)
            s.resize(MaxTextValue);
        Value v;
        v.Type = 'C';
        uint32_t need = static_cast<uint32_t>(s.size()) + 1;
        // Example with a pool of 256: a held text of 100 characters takes 101 bytes, so another of
        // 154 still fits (155 more), while one of 155 overflows (101 + 156 = 257).
        if (poolUsed_ + need > e_.PoolSize) {
            Base::SetError(ErrPoolOverflow, "Working pool overflow [PARSER/Allocate]");
            // An empty text holding no room is pushed in place of the one that did not fit, so the
            // instructions that follow still find their operand.
            s.clear();
            need = 0;
        }
        poolUsed_ += need;
        v.Text = std::move(s);
        v.PoolBytes = need;
        stack_.push_back(std::move(v));
    }
    void PushNumber(double d, char type = 'N')
    {
        Value v;
        v.Type = type;
        v.Number = d;
        stack_.push_back(v);
    }
    void PushLogical(bool b)
    {
        Value v;
        v.Type = 'L';
        v.Logical = b ? 1 : 0;
        stack_.push_back(v);
    }
    Value Pop()
    {
        // A missing operand reads as 0, false or the empty text instead of touching an empty
        // vector.
        if (stack_.empty())
            return Value{};
        Value v = std::move(stack_.back());
        stack_.pop_back();
        // Gives back exactly what the push counted, so the sum cannot fall below zero. Operands
        // are popped before their result is pushed, so a result competes only with the values
        // still waiting below it.
        poolUsed_ -= v.PoolBytes;
        return v;
    }
    std::string PopText() { return Pop().Text; }
    double PopNumber() { return Pop().Number; }
    bool PopLogical() { return Pop().Logical != 0; }

    // ---- fields

    int AreaOf(int area) const
    {
        // Resolved at each run, so one compiled expression follows whatever area is selected at
        // that moment.
        if (area >= SelectedAreaMarker)
            return Source ? Source->Selected() : 0;
        return area;
    }

    // The field number is pushed first and an explicit area after it, hence the area is popped
    // first. With one argument, as in "FIELD 1; READ_C/1", field 1 of the selected area is read.
    // One value is pushed even if the field cannot be read, to keep the stack in step.
    void ReadField(int32_t op, uint32_t args)
    {
        int area = SelectedAreaMarker;
        if (args == 2)
            area = Pop().Logical;
        int fieldNo = Pop().Logical;
        area = AreaOf(area);
        FieldInfo info;
        bool known = Source && Source->IsOpen(area) && Source->Field(area, fieldNo, info);
        // An empty table reads as blank. At end of file the record buffer is still read, unless
        // the dataset layer has set iEvaluateCall.
        bool readable = known && Source->RecCount(area) > 0 && !(iEvaluateCall && Source->AtEof(area));
        std::string_view raw = readable ? Source->FieldText(area, fieldNo) : std::string_view();
        switch (op) {
        case OpReadC: {
            std::string s;
            if (readable) {
                s.assign(raw.substr(0, static_cast<std::size_t>(std::max(info.Length, 0))));
                // The result is handed out as a zero-terminated text, so a zero byte stored in the
                // field ends the value here already.
                if (auto z = s.find('\0'); z != std::string::npos)
                    s.resize(z);
            } else if (known) {
                // A known field without a readable record gives blanks in its full width, so a
                // field of length 10 still yields ten characters; an unknown field gives the empty
                // text.
                s.assign(static_cast<std::size_t>(std::clamp(info.Length, 0, 255)), ' ');
            }
            PushText(std::move(s));
            break;
        }
        case OpReadN:
            PushNumber(readable ? NumberOfText(raw) : 0);
            break;
        case OpReadL: {
            bool b = false;
            if (readable && !raw.empty()) {
                char c = Tzutils::TzUpCase(raw[0]);
                b = c == 'Y' || c == 'T';
            }
            PushLogical(b);
            break;
        }
        case OpReadD: {
            char buf[DBFDateLength + 1] = "        ";
            if (readable) {
                // The limit keeps the copy inside buf when the field is longer than a date, and
                // the terminator follows the copied bytes when it is shorter. An unreadable field
                // leaves the blanks in place.
                std::size_t n = std::min(raw.size(), DBFDateLength);
                std::memcpy(buf, raw.data(), n);
                buf[n] = '\0';
            }
            PushNumber(DBFtoInternal(buf), 'D');
            break;
        }
        case OpReadM: {
            // Clamped before the cast, because converting a double outside the int32 range is
            // undefined. Block 0 stands for no memo, and PushMemo does not ask the source for it.
            int32_t block = readable ? static_cast<int32_t>(std::clamp(NumberOfText(raw), -2147483648.0, 2147483647.0)) : 0;
            PushMemo(area, block);
            break;
        }
        default: break;
        }
    }

    // The memo's lines without their line ends, cut to the pool less its terminator.
    void PushMemo(int area, int32_t block)
    {
        std::string text;
        std::string memo;
        // One byte is kept for the terminator: 256 with nothing held leaves 255 characters. Unlike
        // PushText, a text that is too long is cut here without an error, and in a larger pool the
        // whole memo may exceed 255 characters.
        std::size_t room = e_.PoolSize > poolUsed_ ? e_.PoolSize - poolUsed_ - 1 : 0;
        if (block != 0 && Source && room > 0 && Source->MemoText(area, block, memo)) {
            std::size_t i = 0;
            while (i < memo.size() && text.size() < room) {
                std::size_t end = memo.find_first_of("\r\n", i);
                if (end == std::string::npos)
                    end = memo.size();
                std::string_view line(memo.data() + i, end - i);
                // Each line counts with its first 255 characters; the lines are then joined
                // without a separator, so "ab", a line end and "cd" give "abcd".
                line = line.substr(0, MaxTextValue);
                text.append(line.substr(0, room - text.size()));
                i = end;
                // Takes CR LF, a lone CR or a lone LF as one line end. At least one character is
                // passed here or by the search above, so the loop ends.
                if (i < memo.size() && memo[i] == '\r')
                    ++i;
                if (i < memo.size() && memo[i] == '\n')
                    ++i;
            }
        }
        Value v;
        v.Type = 'M';
        // When the pool is already full the text is empty and holds no room; otherwise its size
        // plus the terminator fits by the choice of room.
        v.PoolBytes = e_.PoolSize > poolUsed_ ? static_cast<uint32_t>(text.size()) + 1 : 0;
        poolUsed_ += v.PoolBytes;
        v.Text = std::move(text);
        stack_.push_back(std::move(v));
    }

    // ---- helpers

    static double NumberOfText(std::string_view s) { return Numbers::LeadingFloat(s); }

    // A count or position argument: truncated and kept in a range that no text reaches.
    static int64_t Count(double d)
    {
        // Clamping lets NaN through, and casting it to an integer is undefined. The bounds below
        // also keep sums such as len - s + 1 far from overflow.
        if (std::isnan(d))
            return 0;
        return static_cast<int64_t>(std::trunc(std::clamp(d, -1.0e9, 1.0e9)));
    }

    static int64_t Integer64(double d)
    {
        // Just below 2 to the power 63 (about 9.22e18), so that the cast after clamping is
        // defined.
        constexpr double limit = 9.2e18;
        if (std::isnan(d))
            return 0;
        return static_cast<int64_t>(std::trunc(std::clamp(d, -limit, limit)));
    }

    // The "=" of character values matches a prefix: "Smith" = "Sm" is true, "Sm" = "Smith" is
    // false. An empty right side matches nothing, not even an empty left side.
    static bool BeginsWith(const std::string& l, const std::string& r)
    {
        return !r.empty() && l.compare(0, r.size(), r) == 0;
    }

    static std::string DateText(double d) { return InternalToDate(d); }

    void DivideByZero()
    {
        Base::SetError(ErrDivideByZero, "Error during evaluation: Divide by 0 [Evaluate/Engine]");
        // The substitute keeps the stack balanced, and the rest of the expression goes on
        // computing with it.
        PushNumber(DivideByZeroResult);
    }

    // Drops decimals without rounding: 2.349 with d = 2 becomes 2.34. A d of 0 or less leaves the
    // whole number; negative values do not cut tens or hundreds.
    static double CutDecimals(double n, int64_t d)
    {
        if (!std::isfinite(n))
            return n;
        if (d <= 0)
            return std::trunc(n);
        // Cut the shortest text that reads back as n, so that 2.3 stays 2.3.
        char buf[400];
        // Fixed notation of a finite double needs at most 309 digits before the point, or somewhat
        // over 320 characters for the tiniest values, so the buffer cannot run out.
        auto r = std::to_chars(buf, buf + sizeof buf, n, std::chars_format::fixed);
        std::string s(buf, r.ptr);
        std::size_t dot = s.find('.');
        // For "2.349" the point is at 1, so 5 - 1 - 1 = 3 decimals stand against 2 wanted, and the
        // text is cut to 4 characters.
        if (dot != std::string::npos && s.size() - dot - 1 > static_cast<std::size_t>(d))
            s.resize(dot + 1 + static_cast<std::size_t>(d));
        return Numbers::LeadingFloat(s);
    }

    static std::string Str(double n, int64_t width, int64_t decimals)
    {
        width = std::clamp<int64_t>(width, 0, MaxTextValue);
        decimals = std::clamp<int64_t>(decimals, 0, MaxDecimals);
        if (!std::isfinite(n))
            return std::string(static_cast<std::size_t>(width), '*');
        std::string s = Numbers::FormatFixed(n, 0, static_cast<int>(decimals));
        // A number that does not fit becomes asterisks rather than losing digits: a text of 4
        // characters gets two blanks in front in a width of 6, and gives "***" in a width of 3.
        if (s.size() > static_cast<std::size_t>(width))
            return std::string(static_cast<std::size_t>(width), '*');
        return std::string(static_cast<std::size_t>(width) - s.size(), ' ') + s;
    }

    // ---- one instruction

    void Execute(const StackNode& n)
    {
        switch (n.OpCode) {
        case OpPush:
            switch (n.ValueType) {
            case 'C': PushText(n.Text); break;
            case 'L': {
                Value v;
                v.Type = 'L';
                // Stored as it is and not through PushLogical, which would reduce field number 7
                // to 1.
                v.Logical = n.Logical;
                stack_.push_back(v);
                break;
            }
            default: PushNumber(n.Number, n.ValueType); break;
            }
            return;
        case OpReadC: case OpReadN: case OpReadL: case OpReadD: case OpReadM:
            ReadField(n.OpCode, n.ArgCount);
            return;
        default: break;
        }
        // Rests on the order of the OpCode enum: the codes from OpAddN to OpOr take two operands.
        // OpNot and OpNeg come right after them and go to Function, so a new two-operand code
        // belongs inside this range.
        if (n.OpCode >= OpAddN && n.OpCode <= OpOr)
            Binary(n.OpCode);
        else
            Function(n.OpCode, n.ArgCount);
    }

    void Binary(int32_t op)
    {
        // The right operand was pushed last and comes off first; swapping these two lines would
        // reverse subtraction, division and the ordered comparisons.
        Value r = Pop();
        Value l = Pop();
        // Turns a three-way result (below, equal or above zero) into the answer of the operator;
        // the default stands for the three less-or-equal codes.
        auto cmp = [&](int c) {
            switch (op) {
            case OpGtN: case OpGtC: case OpGtD: return c > 0;
            case OpLtN: case OpLtC: case OpLtD: return c < 0;
            case OpGeN: case OpGeC: case OpGeD: return c >= 0;
            default: return c <= 0;
            }
        };
        switch (op) {
        case OpAddN: PushNumber(l.Number + r.Number); break;
        case OpAddND: case OpAddDN: PushNumber(l.Number + r.Number, 'D'); break;
        case OpConcat: PushText(l.Text + r.Text); break;
        case OpSubN: PushNumber(l.Number - r.Number); break;
        case OpSubDN: PushNumber(l.Number - r.Number, 'D'); break;
        // The difference of two dates is a plain number of days, whereas a date plus or minus a
        // number stays a date.
        case OpSubDD: PushNumber(l.Number - r.Number); break;
        // Moves the trailing blanks of the left text behind the right one, so the total length is
        // kept: "AB  " and "CD" give "ABCD  ". A left text of blanks alone goes entirely behind
        // the right one.
        case OpConcatTrim: {
            std::size_t keep = l.Text.find_last_not_of(' ');
            keep = keep == std::string::npos ? 0 : keep + 1;
            PushText(l.Text.substr(0, keep) + r.Text + l.Text.substr(keep));
            break;
        }
        case OpMul: PushNumber(l.Number * r.Number); break;
        case OpDiv:
            if (r.Number == 0)
                DivideByZero();
            else
                PushNumber(l.Number / r.Number);
            break;
        case OpPow: {
            // The logarithm exists only for a positive base; zero and negative bases go to pow.
            // Where that has no real result, as for -8 to the power 0.5, the value is 0.
            double v = l.Number > 0 ? std::exp(r.Number * std::log(l.Number)) : std::pow(l.Number, r.Number);
            PushNumber(std::isnan(v) ? 0 : v);
            break;
        }
        case OpEqN: case OpEqD: PushLogical(l.Number == r.Number); break;
        case OpNeN: case OpNeD: PushLogical(l.Number != r.Number); break;
        case OpEqL: PushLogical((l.Logical != 0) == (r.Logical != 0)); break;
        case OpNeL: PushLogical((l.Logical != 0) != (r.Logical != 0)); break;
        case OpEqC: PushLogical(BeginsWith(l.Text, r.Text)); break;
        case OpExactEq: PushLogical(l.Text == r.Text); break;
        // Compares whole texts, while OpEqC matches a prefix, so "Smith" and "Sm" satisfy both.
        case OpNeC: PushLogical(l.Text != r.Text); break;
        // True when the left text occurs inside the right one. An empty left text is excluded,
        // since find would report it at the start of any text.
        case OpContains: PushLogical(!l.Text.empty() && r.Text.find(l.Text) != std::string::npos); break;
        case OpGtN: case OpGtD: case OpLtN: case OpLtD: case OpGeN: case OpGeD: case OpLeN: case OpLeD:
            PushLogical(cmp(l.Number < r.Number ? -1 : l.Number > r.Number ? 1 : 0));
            break;
        // Compares byte by byte as unsigned values, with no language rules; a text that is the
        // beginning of a longer one counts as less.
        case OpGtC: case OpLtC: case OpGeC: case OpLeC: PushLogical(cmp(l.Text.compare(r.Text))); break;
        case OpAnd: PushLogical(l.Logical && r.Logical); break;
        case OpOr: PushLogical(l.Logical || r.Logical); break;
        default: break;
        }
    }

    // Functions of numbers, dates and the record; the text functions go to TextFunction.
    void Function(int32_t op, uint32_t args)
    {
        switch (op) {
        case OpNot: PushLogical(!PopLogical()); break;
        case OpNeg: PushNumber(-PopNumber()); break;
        case OpABS: PushNumber(std::fabs(PopNumber())); break;
        case OpCDOW: PushText(Timedate::CDOW(DateText(PopNumber())).str()); break;
        case OpCMONTH: PushText(Timedate::CMonth(DateText(PopNumber())).str()); break;
        case OpCTOD: PushNumber(CtoDInternal(PopText().substr(0, 10)), 'D'); break;
        case OpDATE: {
            // Today from the runtime's clock, which tests can fix.
            int y = 0, m = 0, d = 0;
            DateTimes::DecodeDate(DateTimes::Date(), y, m, d);
            PushNumber(IntsToInternal(y, m, d), 'D');
            break;
        }
        case OpDAY: PushNumber(Timedate::Day(DateText(PopNumber()))); break;
        case OpMONTH: PushNumber(Timedate::Month(DateText(PopNumber()))); break;
        case OpDOW: PushNumber(Timedate::DOW(DateText(PopNumber()))); break;
        case OpYEAR: PushNumber(Timedate::Year(DateText(PopNumber()))); break;
        case OpDELETED: PushLogical(Source && Source->Deleted(Source->Selected())); break;
        case OpDTOC: PushText(DateText(PopNumber())); break;
        case OpDTOS: PushText(Internal2DBF(PopNumber())); break;
        case OpINT: PushNumber(std::trunc(PopNumber())); break;
        case OpMAXN: case OpMAXD: case OpMINN: case OpMIND: {
            // The declarators are evaluated from left to right, so b takes the last argument and a
            // the first.
            double b = PopNumber(), a = PopNumber();
            bool max = op == OpMAXN || op == OpMAXD;
            PushNumber(max ? (a > b ? a : b) : (a < b ? a : b), op == OpMAXD || op == OpMIND ? 'D' : 'N');
            break;
        }
        case OpMOD: {
            // Both arguments lose their decimals first, so MOD(7.9, 3.2) is 7 % 3 = 1. The result
            // takes the sign of the first argument: -7 and 3 give -1.
            int64_t b = Integer64(PopNumber()), a = Integer64(PopNumber());
            if (b == 0)
                DivideByZero();
            else
                PushNumber(b == -1 ? 0.0 : static_cast<double>(a % b));
            break;
        }
        case OpRECNO: PushNumber(Source ? Source->RecNo(Source->Selected()) : 0); break;
        case OpROUND: {
            int64_t d = Count(PopNumber());
            PushNumber(CutDecimals(PopNumber(), d));
            break;
        }
        case OpVAL: PushNumber(NumberOfText(Tzcommon::Trim(PopText()))); break;
        default: TextFunction(op, args); break;
        }
    }

    // Functions whose arguments or result are text.
    void TextFunction(int32_t op, uint32_t args)
    {
        switch (op) {
        case OpASC: {
            std::string s = PopText();
            // Through unsigned char, so bytes above 127 give 128 to 255 and not negative numbers.
            PushNumber(s.empty() ? 0 : static_cast<unsigned char>(s[0]));
            break;
        }
        case OpAT: {
            std::string c2 = PopText(), c1 = PopText();
            // Positions count from 1 and 0 means not found: "cd" in "abcd" gives 3. An empty
            // search text also gives 0, where find alone would lead to 1.
            std::size_t p = c1.empty() ? std::string::npos : c2.find(c1);
            PushNumber(p == std::string::npos ? 0 : static_cast<double>(p + 1));
            break;
        }
        case OpCHR: {
            double t = std::trunc(PopNumber());
            // Codes wrap at 256: 321 gives 65, and -1 becomes 255 because fmod keeps the sign and
            // 256 is added below. Code 0 yields the empty text, as a zero byte would end the
            // zero-terminated result.
            double low = std::isfinite(t) ? std::fmod(t, 256.0) : 0;
            if (low < 0)
                low += 256;
            auto code = static_cast<unsigned>(low);
            PushText(code == 0 ? std::string() : std::string(1, static_cast<char>(code)));
            break;
        }
        case OpIIF: {
            // Both texts were computed before this instruction runs, so an error in the one not
            // chosen has been recorded all the same.
            std::string c2 = PopText(), c1 = PopText();
            PushText(PopLogical() ? c1 : c2);
            break;
        }
        case OpLEFT: {
            int64_t k = Count(PopNumber());
            std::string s = PopText();
            PushText(k <= 0 ? std::string() : s.substr(0, static_cast<std::size_t>(k)));
            break;
        }
        case OpRIGHT: {
            int64_t k = Count(PopNumber());
            std::string s = PopText();
            if (k <= 0)
                s.clear();
            else if (static_cast<std::size_t>(k) < s.size())
                s = s.substr(s.size() - static_cast<std::size_t>(k));
            PushText(std::move(s));
            break;
        }
        case OpLEN: PushNumber(static_cast<double>(PopText().size())); break;
        case OpLOWER: case OpUPPER: {
            std::string s = PopText();
            for (char& c : s)
                c = op == OpUPPER ? Tzutils::TzUpCase(c) : Tzutils::TzLoCase(c);
            PushText(std::move(s));
            break;
        }
        case OpLTRIM: {
            std::string s = PopText();
            std::size_t b = s.find_first_not_of(' ');
            PushText(b == std::string::npos ? std::string() : s.substr(b));
            break;
        }
        case OpRTRIM: case OpTRIM: {
            std::string s = PopText();
            std::size_t e = s.find_last_not_of(' ');
            s.resize(e == std::string::npos ? 0 : e + 1);
            PushText(std::move(s));
            break;
        }
        case OpREPLICATE: {
            int64_t k = Count(PopNumber());
            std::string s = PopText(), out;
            // Stops once 255 characters are reached, with PushText cutting the excess. The test
            // for an empty text spares up to a billion rounds that would add nothing.
            for (int64_t i = 0; i < k && !s.empty() && out.size() < MaxTextValue; ++i)
                out += s;
            PushText(std::move(out));
            break;
        }
        case OpSOUNDEX: {
            std::string code;
            Soundex(PopText(), code);
            PushText(std::move(code));
            break;
        }
        case OpSPACE: {
            // Limited before the string is built, so a huge count does not allocate a huge text
            // first.
            int64_t k = std::clamp<int64_t>(Count(PopNumber()), 0, MaxTextValue);
            PushText(std::string(static_cast<std::size_t>(k), ' '));
            break;
        }
        case OpSTR: {
            int64_t decimals = 0, width = 10;
            // The optional arguments sit on top of the stack, decimals above width, and are popped
            // only when they were given; otherwise the width is 10 with no decimals.
            if (args == 3)
                decimals = Count(PopNumber());
            if (args >= 2)
                width = Count(PopNumber());
            PushText(Str(PopNumber(), width, decimals));
            break;
        }
        case OpSTUFF: {
            std::string r = PopText();
            int64_t k = Count(PopNumber());
            int64_t s = Count(PopNumber());
            std::string c = PopText();
            auto len = static_cast<int64_t>(c.size());
            // STUFF("ABCDE", 2, 3, "X") erases three characters from index 1, leaving "AE", and
            // the insertion gives "AXE". The count is cut to what follows the start: start 4 and
            // count 9 remove two. A start outside the text removes nothing.
            if (!(s < 1 || s > len || k <= 0))
                c.erase(static_cast<std::size_t>(s - 1), static_cast<std::size_t>(std::min(k, len - s + 1)));
            // Worked out after the erase, against the shortened text. A start below 1 inserts in
            // front, one past the end appends.
            std::size_t at = s < 1 ? 0 : std::min(static_cast<std::size_t>(s - 1), c.size());
            c.insert(at, r);
            PushText(std::move(c));
            break;
        }
        case OpSUBSTR: {
            int64_t k = Count(PopNumber());
            int64_t s = std::max<int64_t>(Count(PopNumber()), 1);
            std::string c = PopText();
            // A start past the end would make substr throw, and a negative count would turn into a
            // huge one in the cast; both give the empty text. A start below 1 was raised to 1, so
            // SUBSTR("ABCDE", 0, 2) is "AB".
            if (s > static_cast<int64_t>(c.size()) || k < 0)
                c.clear();
            else
                c = c.substr(static_cast<std::size_t>(s - 1), static_cast<std::size_t>(k));
            PushText(std::move(c));
            break;
        }
        default: break;
        }
    }

    // The type found at compile time, not the tag of the value, decides which member is read. The
    // result lies in the handle itself, so it stays valid until the same handle runs again or is
    // disposed of.
    void Finish()
    {
        // Stays null when the code left no value, or when a text result has no pool to go to.
        e_.ResultPtr = nullptr;
        if (stack_.empty())
            return;
        const Value& v = stack_.front();
        switch (e_.ResultType) {
        case 'C':
        case 'M':
            if (e_.PoolBase && e_.PoolSize > 0) {
                std::size_t n = std::min<std::size_t>(v.Text.size(), e_.PoolSize - 1u);
                std::memcpy(e_.PoolBase.get(), v.Text.data(), n);
                e_.PoolBase[n] = '\0';
                e_.ResultPtr = e_.PoolBase.get();
            }
            break;
        case 'N':
        case 'D':
            e_.ResultNumber = v.Number;
            e_.ResultPtr = &e_.ResultNumber;
            break;
        case 'L':
            e_.ResultLogical = v.Logical;
            e_.ResultPtr = &e_.ResultLogical;
            break;
        default: break;
        }
    }

    ParseBufferStruct& e_;
    std::vector<Value>& stack_;
    // Sum of PoolBytes over the values on the stack; a push that adds to it must record the same
    // amount in its value.
    uint32_t poolUsed_ = 0;
};

std::vector<Value> ValueStack;

}  // namespace

// The handle must not be null, as it is dereferenced at once.
const void* RunExpression(ParseBufferStruct* e)
{
    Machine m(*e, ValueStack);
    m.Run();
    return e->ResultPtr;
}

}  // namespace Tzparser
