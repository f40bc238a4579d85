// Field objects over the in-memory dataset: every field type's value and native format
// through a post and a re-read, null, the Boolean text rule, calculated fields, read-only and
// required fields, and FieldByName.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "framework/dataset/DB.h"
#include "framework/dataset/MemoryDataSets.h"
#include "framework/runtime/text/Numbers.h"
#include "framework/runtime/files/Streams.h"

// The file's own namespace: compiled in one batch with other test files, its helpers keep
// their names.
namespace DataSetFieldsTestSource {

using namespace DB;
using MemoryDataSets::TMemoryDataSet;

namespace {

// The fraction of a TDateTime is the part of the day gone by, so a whole number like this one is
// midnight.
constexpr TDateTime Dec12th2026 = 46368.0;                      // days since 1899-12-30
// Milliseconds of the day over milliseconds in a day: 13 * 3600 + 45 * 60 + 30 = 49530 seconds,
// hence 49530000.
constexpr TDateTime QuarterToTwoThirtySecs = 49530000.0 / 86400000.0;   // 13:45:30

// Only EDatabaseError and its descendants are caught. An exception of another type leaves the
// helper and fails the test, so a matching message also proves the kind of error.
std::string MessageOf(const std::function<void()>& f)
{
    try {
        f();
    } catch (const EDatabaseError& e) {
        return e.Message;
    }
    return "(no EDatabaseError)";
}

// One field type's sample: set writes the value, and text, native and value are what three
// different reads must give back. For the blob types native stays empty and is not compared.
struct TypeCase {
    const char* name;
    TFieldType type;
    int size;
    std::function<void(TField&)> set;
    std::string text;          // AsString after the round trip
    std::string native;        // the native bytes GetData returns
    Variant value;             // AsVariant
};

// The memory image of a value, in the machine's own byte order. Callers name T outright because it
// fixes the width: Bytes<uint16_t>(1) is two bytes, while a plain 1 would give the size of an int.
template <class T>
std::string Bytes(T v)
{
    return std::string(reinterpret_cast<const char*>(&v), sizeof v);
}

// The list is built anew at each call, and the names double as field names, so they must stay
// unique. The samples sit on edges: 12 characters into a string of 10, the limits of the integer
// types, spaces around a number, and a date with a time of day that must be dropped. Native dates
// count days from 1 January of year 1 as day 1, so 46368 + 693594 = 739962; a native date and time
// is that count in milliseconds plus the time's milliseconds.
std::vector<TypeCase> TypeCases()
{
    // The length is given because the second byte is zero, where a plain C string would end: 3
    // bytes and the 6 of GIF89a make 9. The setters below capture the string by copy, since they
    // are called after this function has returned.
    const std::string blob("\x01\x00\xff" "GIF89a", 9);
    return {
        {"S", ftString, 10, [](TField& f) { f.SetAsString("hello world!"); }, "hello worl",
         std::string("hello worl\0", 11), Variant("hello worl")},
        {"SI", ftSmallint, 0, [](TField& f) { f.SetAsInteger(-32768); }, "-32768", Bytes<int16_t>(-32768), Variant(-32768)},
        {"I", ftInteger, 0, [](TField& f) { f.SetAsString(" 2147483647 "); }, "2147483647", Bytes<int32_t>(2147483647),
         Variant(int64_t{2147483647})},
        {"W", ftWord, 0, [](TField& f) { f.SetAsInteger(65535); }, "65535", Bytes<uint16_t>(65535), Variant(65535)},
        {"B", ftBoolean, 0, [](TField& f) { f.SetAsBoolean(true); }, "True", Bytes<uint16_t>(1), Variant(true)},
        {"F", ftFloat, 0, [](TField& f) { f.SetAsString("-3.25"); }, "-3.25", Bytes<double>(-3.25), Variant(-3.25)},
        {"C", ftCurrency, 0, [](TField& f) { f.SetAsCurrency(12.5); }, "12.5", Bytes<double>(12.5), Variant(12.5)},
        {"D", ftDate, 0, [](TField& f) { f.SetAsDateTime(Dec12th2026 + 0.75); }, "12/12/2026",
         Bytes<int32_t>(739962), Variant(Dec12th2026)},
        {"T", ftTime, 0, [](TField& f) { f.SetAsString("13:45:30"); }, "13:45:30", Bytes<int32_t>(49530000),
         Variant(QuarterToTwoThirtySecs)},
        {"DT", ftDateTime, 0, [](TField& f) { f.SetAsString("12/12/2026 13:45:30"); }, "12/12/2026 13:45:30",
         Bytes<double>(739962.0 * 86400000.0 + 49530000.0), Variant(Dec12th2026 + QuarterToTwoThirtySecs)},
        {"BL", ftBlob, 0, [blob](TField& f) { f.SetAsString(blob); }, blob, "", Variant(blob)},
        {"M", ftMemo, 0, [](TField& f) { f.SetAsString("line 1\r\nline 2"); }, "line 1\r\nline 2", "",
         Variant("line 1\r\nline 2")},
        {"G", ftGraphic, 0, [blob](TField& f) {
             // The graphic is filled through a stream, unlike the other blobs, so LoadFromStream
             // is covered too. The cast relies on the dataset creating a TBlobField descendant for
             // ftGraphic.
             Streams::TStringStream s(blob);
             static_cast<TBlobField&>(f).LoadFromStream(s);
         }, blob, "", Variant(blob)},
    };
}

// One row per field type, plus a second, empty row to move to and back.
class AllTypes : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The definitions have to be in place before Open, which creates the default fields from
        // them.
        for (const TypeCase& c : TypeCases())
            ds.FieldDefs().Add(c.name, c.type, c.size);
        ds.Open();
        // Both rows are posted without a value, so every field starts out null; the tests below
        // rely on that.
        ds.Append();
        ds.Post();
        ds.Append();
        ds.Post();
        ds.First();
    }
    TMemoryDataSet ds;
};

}  // namespace

TEST_F(AllTypes, EveryTypeRoundTripsItsValueNativeFormatAndNull)
{
    // Writes every field, posts, and comes back to the record from another one.
    auto writeAndReread = [&](const std::function<void(const TypeCase&, TField&)>& write) {
        // One Edit and one Post span all the fields, so a value that spilled into its neighbour in
        // the record would show up in the checks.
        ds.Edit();
        for (const TypeCase& c : TypeCases())
            write(c, *ds.FieldByName(c.name));
        ds.Post();
        // Going to the second row and back makes the record be fetched again, so the checks don't
        // just see what the edit left behind.
        ds.Last();
        ds.First();
    };
    writeAndReread([](const TypeCase& c, TField& f) { c.set(f); });
    for (const TypeCase& c : TypeCases()) {
        SCOPED_TRACE(c.name);
        TField* f = ds.FieldByName(c.name);
        EXPECT_EQ(f->DataType(), c.type);
        EXPECT_FALSE(f->IsNull());
        EXPECT_EQ(f->AsString(), c.text);
        // The variant is compared as a value; its text is printed only on failure.
        EXPECT_TRUE(f->AsVariant() == c.value) << f->AsVariant().AsString();
        if (!f->IsBlob()) {
            // The buffer takes its size from the field, and the comparison covers the length too:
            // the string field of size 10 must report 11 bytes, the last one the closing zero.
            std::string native(f->DataSize(), '\0');
            // GetData reports whether there is a value; without one the bytes would mean nothing,
            // so the test stops here.
            ASSERT_TRUE(f->GetData(native.data()));
            EXPECT_EQ(native, c.native);
        }
    }
    // Display text may differ from AsString: the currency gains its second decimal, and a memo
    // shows a marker in place of its text, in capitals when it has content and in small letters
    // when null.
    EXPECT_EQ(ds.FieldByName("C")->DisplayText(), "12.50");
    EXPECT_EQ(ds.FieldByName("M")->DisplayText(), "(MEMO)");
    // The setter was given 0.75 of a day as well; a date field keeps only the whole day.
    EXPECT_EQ(ds.FieldByName("D")->AsDateTime(), Dec12th2026);
    EXPECT_EQ(ds.FieldByName("I")->AsFloat(), 2147483647.0);
    // -3.25 reads as -3; rounding down would have given -4.
    EXPECT_EQ(ds.FieldByName("F")->AsInteger(), -3);
    EXPECT_TRUE(ds.FieldByName("W")->AsBoolean());   // a count read as a flag

    // The record is full at this point, so this shows that Clear removes stored values, not merely
    // that new fields are null.
    writeAndReread([](const TypeCase&, TField& f) { f.Clear(); });
    for (const TypeCase& c : TypeCases()) {
        SCOPED_TRACE(c.name);
        TField* f = ds.FieldByName(c.name);
        EXPECT_TRUE(f->IsNull());
        EXPECT_EQ(f->AsString(), "");
        EXPECT_TRUE(f->AsVariant().IsNull());
        // Null has no truth value of its own; the plain Boolean read gives false, as the integer
        // read below gives 0.
        if (c.type == ftBoolean) {
            EXPECT_FALSE(f->AsBoolean());
        }
    }
    EXPECT_EQ(ds.FieldByName("M")->DisplayText(), "(memo)");
    EXPECT_EQ(ds.FieldByName("I")->AsInteger(), 0);
}

TEST_F(AllTypes, BadTextAndValuesOutOfRangeAreRefusedWithTheFieldsName)
{
    // Without Edit the writes would be refused for the dataset's state before their values were
    // looked at.
    ds.Edit();
    EXPECT_EQ(MessageOf([&] { ds.FieldByName("I")->SetAsString("12x"); }),
              "'12x' is not a valid integer value for field 'I'");
    EXPECT_EQ(MessageOf([&] { ds.FieldByName("F")->SetAsString("1.2.3"); }),
              "'1.2.3' is not a valid floating point value for field 'F'");
    // 40000 fits the int argument but is above 32767, so the field itself has to check the range
    // rather than let the value wrap.
    EXPECT_EQ(MessageOf([&] { ds.FieldByName("SI")->SetAsInteger(40000); }),
              "40000 is not a valid value for field 'SI'. The allowed range is -32768 to 32767");
    EXPECT_EQ(MessageOf([&] { ds.FieldByName("W")->SetAsInteger(-1); }),
              "-1 is not a valid value for field 'W'. The allowed range is 0 to 65535");
    // The text has the right form; it fails because February has no 30th day.
    EXPECT_EQ(MessageOf([&] { ds.FieldByName("D")->SetAsString("02/30/2026"); }),
              "'02/30/2026' is not a valid date and time for field 'D'");
    // This one is a read: a memo has no integer form in either direction.
    EXPECT_EQ(MessageOf([&] { ds.FieldByName("M")->AsInteger(); }), "Field 'M' cannot be read or written as Integer");
    // Nothing was stored by the refused writes.
    EXPECT_TRUE(ds.FieldByName("I")->IsNull());
    EXPECT_TRUE(ds.FieldByName("SI")->IsNull());
    ds.Cancel();
}

TEST_F(AllTypes, BlobStreamsWriteOnlyWhileEditingAndAFreedWriteStreamWithoutBytesEmptiesTheBlob)
{
    TField* memo = ds.FieldByName("M");
    // The mode is checked when the stream is created, before a byte is written.
    EXPECT_EQ(MessageOf([&] { ds.CreateBlobStream(memo, bmWrite); }), "Dataset not in edit or insert mode");
    ds.Edit();
    memo->SetAsString("text");
    { auto s = ds.CreateBlobStream(memo, bmReadWrite); s->Seek(0, Streams::TSeekOrigin::soEnd); s->WriteBuffer("!", 1); }
    // The braces freed the stream before this check. bmReadWrite kept the old text, so writing
    // from its end gave "text" + "!".
    EXPECT_EQ(memo->AsString(), "text!");
    EXPECT_TRUE(ds.Modified());
    { auto s = ds.CreateBlobStream(memo, bmWrite); }
    // bmWrite starts from nothing: opened and freed unwritten, it replaces "text!" with null.
    EXPECT_TRUE(memo->IsNull());
    ds.Cancel();
    EXPECT_TRUE(memo->IsNull());
    // The dataset is browsing again and bmRead changes nothing, so the refusal comes from the
    // field's type alone.
    EXPECT_EQ(MessageOf([&] { ds.CreateBlobStream(ds.FieldByName("I"), bmRead); }),
              "Field 'I' cannot be read or written as Blob");
}

TEST(BooleanField, TextBeginningTheFalseOrTrueWordSetsTheValueAndEmptyTextClears)
{
    TMemoryDataSet ds;
    ds.FieldDefs().Add("FLAG", ftBoolean);
    ds.Open();
    ds.Append();
    // The lookup ignores case, but the messages below give the name as defined, FLAG.
    auto* flag = static_cast<TBooleanField*>(ds.FieldByName("flag"));
    struct Row {
        const char* displayValues;
        const char* text;
        const char* expect;   // AsString afterwards, "null" for no value, or the error
    };
    // A text matches when it is a beginning of one of the two words, in any case: "Tru" begins
    // "True", while "truth" parts from it at the fourth letter. With "On" alone there is no word
    // for false, so "off" is an error although it shares its first letter.
    const Row rows[] = {
        {"True;False", "t", "True"},        {"True;False", "FALSE", "False"}, {"True;False", "Tru", "True"},
        {"True;False", "f", "False"},       {"True;False", "", "null"},       {"True;False", "truth", "error"},
        {"Yes;No", "y", "Yes"},             {"Yes;No", "NO", "No"},           {"Yes;No", "True", "error"},
        {"T;F", "t", "T"},                  {"On", "o", "On"},                {"On", "", "null"},
        {"On", "off", "error"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(std::string(r.displayValues) + " <- '" + r.text + "'");
        flag->SetDisplayValues(r.displayValues);
        // Each row starts from true, so a null or an unchanged value cannot be left over from the
        // row before.
        flag->SetAsBoolean(true);
        std::string error = MessageOf([&] { flag->SetText(r.text); });
        if (std::string(r.expect) == "error") {
            EXPECT_EQ(error, std::string("'") + r.text + "' is not a valid boolean value for field 'FLAG'");
            EXPECT_TRUE(flag->AsBoolean());   // unchanged
        } else if (std::string(r.expect) == "null") {
            EXPECT_TRUE(flag->IsNull());
            EXPECT_FALSE(flag->AsBoolean());
            EXPECT_EQ(flag->Text(), "");
        } else {
            // Reading gives the full display word, not what was typed: "y" under "Yes;No" comes
            // back as "Yes".
            EXPECT_EQ(flag->AsString(), r.expect);
        }
    }
    ds.Cancel();
}

TEST(CalculatedField, SetToNullAndToAValueInOnCalcFieldsAndRecomputedWhileEditing)
{
    TMemoryDataSet ds;
    ds.FieldDefs().Add("QTY", ftInteger);
    ds.Open();
    // 0 stands for no value: the second row is posted with QTY null, to send the handler down its
    // Clear branch.
    for (int q : {3, 0, 7}) {
        ds.Append();
        if (q)
            ds.FieldByName("QTY")->SetAsInteger(q);
        ds.Post();
    }
    // The default fields used for filling go with the close, which leaves the name QTY free for
    // the persistent field; the rows stay.
    ds.Close();
    // Persistent fields: the stored one and two calculated ones.
    ds.AddField(std::make_unique<TIntegerField>())->SetFieldName("QTY");
    TField* twice = ds.AddField(std::make_unique<TIntegerField>());
    twice->SetFieldName("TWICE");
    // A calculated field has no entry in FieldDefs. Left as an ordinary data field, TWICE would
    // fail the open as not found.
    twice->FieldKind = fkCalculated;
    TField* label = ds.AddField(std::make_unique<TStringField>(8));
    label->SetFieldName("LABEL");
    label->FieldKind = fkCalculated;
    int calls = 0;
    ds.OnCalcFields = [&](TDataSet& d) {
        ++calls;
        // In this state the handler may write calculated fields even though the dataset is only
        // browsing.
        EXPECT_EQ(d.State(), dsCalcFields);
        TField* qty = d.FieldByName("QTY");
        if (qty->IsNull()) {
            d.FieldByName("TWICE")->Clear();
        } else {
            d.FieldByName("TWICE")->SetAsInteger(qty->AsInteger() * 2);
            d.FieldByName("LABEL")->SetAsString("q" + qty->AsString());
        }
    };
    ds.Open();
    EXPECT_FALSE(ds.DefaultFields());
    // The handler has already run for the first record during Open, before any move.
    EXPECT_GT(calls, 0);
    std::vector<std::string> seen;
    for (ds.First(); !ds.Eof(); ds.Next())
        seen.push_back(twice->IsNull() ? "null" : twice->AsString() + "/" + label->AsString());
    // For QTY 3 the handler stores 3 * 2 = 6 and "q" + "3". The middle row shows that a value
    // computed for one record does not linger on the next.
    EXPECT_EQ(seen, (std::vector<std::string>{"6/q3", "null", "14/q7"}));

    ds.First();
    ds.Edit();
    ds.FieldByName("QTY")->SetAsInteger(5);
    EXPECT_EQ(twice->AsInteger(), 10);   // recomputed at once (AutoCalcFields)
    EXPECT_TRUE(ds.Modified());          // computing does not lose the pending change
    EXPECT_EQ(ds.DisableCount(), 0);
    ds.Post();
    EXPECT_EQ(twice->AsInteger(), 10);
    // Outside the handler a calculated field is held to the same state rule as the others.
    EXPECT_EQ(MessageOf([&] { twice->SetAsInteger(1); }), "Dataset not in edit or insert mode");
    ds.Close();
    EXPECT_EQ(ds.FieldCount(), 3);   // persistent fields stay after closing
}

TEST(FieldWrites, ReadOnlyFieldAndBrowseStateAreRefusedAndRequiredFieldsChecked)
{
    TMemoryDataSet ds;
    ds.FieldDefs().Add("CODE", ftString, 6);
    // The last argument makes NAME required; CODE may stay null, as the first Post shows.
    ds.FieldDefs().Add("NAME", ftString, 20, true);
    ds.Open();
    ds.Append();
    ds.FieldByName("NAME")->SetAsString("Blue tang");
    ds.Post();
    TField* code = ds.FieldByName("CODE");
    EXPECT_EQ(MessageOf([&] { code->SetAsString("x"); }), "Dataset not in edit or insert mode");
    code->ReadOnly = true;
    // The label, where one is set, takes the place of the field name in messages.
    code->DisplayLabel = "Species code";
    ds.Edit();
    // The dataset is editing now, so the field's own ReadOnly is what refuses.
    EXPECT_EQ(MessageOf([&] { code->SetAsString("001-01"); }), "Field 'Species code' cannot be modified");
    EXPECT_FALSE(code->CanModify());
    EXPECT_TRUE(code->IsNull());
    // Clearing a required field is allowed while editing; the check comes at Post, which fails and
    // leaves the edit open for correction.
    ds.FieldByName("NAME")->Clear();
    EXPECT_EQ(MessageOf([&] { ds.Post(); }), "Field 'NAME' must have a value");
    EXPECT_EQ(ds.State(), dsEdit);
    ds.Cancel();
    EXPECT_EQ(ds.FieldByName("NAME")->AsString(), "Blue tang");
}

TEST(FieldByName, FindsWithoutRegardToCaseAndNamesTheMissingField)
{
    TMemoryDataSet ds;
    ds.FieldDefs().Add("CName", ftString, 35);
    ds.FieldDefs().Add("SIZE", ftString, 20);
    ds.Open();
    TField* f = ds.FieldByName("CNAME");
    EXPECT_EQ(ds.FieldByName("cname"), f);
    EXPECT_EQ(ds.FieldByName("CnAmE"), f);
    // FindField and FieldByName differ only on a miss: the first returns null, the second throws.
    // The whole name must match, so SIZES does not find SIZE.
    EXPECT_EQ(ds.FindField("size"), ds.FieldByName("SIZE"));
    EXPECT_EQ(ds.FindField("SIZES"), nullptr);
    EXPECT_EQ(MessageOf([&] { ds.FieldByName("ABUNDANCE"); }), "Field 'ABUNDANCE' not found");
    // The pointer f must not be used past this point, as the field it refers to is destroyed.
    ds.Close();
    // Default fields go with the close; the names are found again after reopening.
    EXPECT_EQ(ds.FindField("CNAME"), nullptr);
    ds.Open();
    EXPECT_NE(ds.FindField("cname"), nullptr);
    // Renaming is refused while open, even for a field that exists and a name that is free.
    EXPECT_EQ(MessageOf([&] { ds.FieldByName("cname")->SetFieldName("X"); }),
              "Cannot perform this operation on an open dataset");
}

TEST(FieldByName, DuplicateNamesAreRefusedWhateverTheCase)
{
    TMemoryDataSet ds;
    ds.AddField(std::make_unique<TStringField>(5))->SetFieldName("Name");
    TField* other = ds.AddField(std::make_unique<TStringField>(5));
    EXPECT_EQ(MessageOf([&] { other->SetFieldName("NAME"); }), "Duplicate field name 'NAME'");
    // A refused rename leaves the old name, here still empty, so the field can be given another
    // one.
    EXPECT_EQ(other->FieldName(), "");
    other->SetFieldName("Other");
    // Persistent fields can be found without the dataset ever being opened.
    EXPECT_EQ(ds.FindField("OTHER"), other);
}

TEST(FieldBinding, APersistentFieldOfAnotherTypeThanItsDefinitionFailsTheOpen)
{
    TMemoryDataSet ds;
    ds.FieldDefs().Add("QTY", ftInteger);
    ds.AddField(std::make_unique<TStringField>(5))->SetFieldName("QTY");
    // "Expecting" names the field object's type and "actual" the type in the definition.
    EXPECT_EQ(MessageOf([&] { ds.Open(); }), "Type mismatch for field 'QTY', expecting: String actual: Integer");
    // A failed open must leave the dataset closed, not half bound.
    EXPECT_FALSE(ds.Active());

    TMemoryDataSet other;
    other.FieldDefs().Add("QTY", ftInteger);
    other.AddField(std::make_unique<TIntegerField>())->SetFieldName("MISSING");
    EXPECT_EQ(MessageOf([&] { other.Open(); }), "Field 'MISSING' not found");
    EXPECT_FALSE(other.Active());
}

TEST(FieldText, DatesAndNumbersFollowTheProgramsFormatSettings)
{
    // The settings are global to the program, so they are copied here and put back at the end;
    // otherwise later tests would run with the last row's formats.
    const Numbers::TFormatSettings saved = Numbers::FormatSettings;
    TMemoryDataSet ds;
    ds.FieldDefs().Add("D", ftDate);
    ds.FieldDefs().Add("F", ftFloat);
    ds.FieldDefs().Add("T", ftTime);
    ds.Open();
    ds.Append();
    struct Row {
        const char* format;
        char dateSep, decimalSep, timeSep;
        const char* dateIn;
        const char* dateOut;
        const char* floatOut;
        const char* timeOut;
    };
    // The slash in a format stands for the date separator, so dd/MM/yyyy with '.' gives
    // 07.03.1999. Single letters drop the leading zero (2026-3-7), and a two-digit year is
    // accepted on input: 3/7/26 is read as 2026.
    const Row rows[] = {
        {"MM/dd/yyyy", '/', '.', ':', "3/7/26", "03/07/2026", "1234.5", "06:30:00"},
        {"dd/MM/yyyy", '.', ',', '.', "07.03.1999", "07.03.1999", "1234,5", "06.30.00"},
        {"yyyy/M/d", '-', '.', ':', "2026-3-7", "2026-3-7", "1234.5", "06:30:00"},
        {"dd/MM/yy", '/', '.', ':', "07/03/75", "07/03/75", "1234.5", "06:30:00"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.format);
        Numbers::FormatSettings.ShortDateFormat = r.format;
        Numbers::FormatSettings.DateSeparator = r.dateSep;
        Numbers::FormatSettings.DecimalSeparator = r.decimalSep;
        Numbers::FormatSettings.TimeSeparator = r.timeSep;
        ds.FieldByName("D")->SetAsString(r.dateIn);
        EXPECT_EQ(ds.FieldByName("D")->AsString(), r.dateOut);
        // The expected text is also the input, so the decimal separator is tried in both
        // directions.
        ds.FieldByName("F")->SetAsString(r.floatOut);
        EXPECT_EQ(ds.FieldByName("F")->AsFloat(), 1234.5);
        EXPECT_EQ(ds.FieldByName("F")->AsString(), r.floatOut);
        // 6.5 hours / 24 = 0.2708333, half past six.
        ds.FieldByName("T")->SetAsDateTime(0.27083333333333331);
        EXPECT_EQ(ds.FieldByName("T")->AsString(), r.timeOut);
    }
    Numbers::FormatSettings = saved;
    // The same field follows the restored settings at once, so fields read the global at each
    // conversion. The month comes first again: March 7, not July 3.
    ds.FieldByName("D")->SetAsString("03/07/1975");
    EXPECT_EQ(ds.FieldByName("D")->AsDateTime(), DateTimes::EncodeDate(1975, 3, 7));
    ds.Cancel();
}

}  // namespace DataSetFieldsTestSource
