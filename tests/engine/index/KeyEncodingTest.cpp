// Key encodings stored in index files (BCD numbers, day numbers), date texts, Soundex, the
// comparators and the LINK lists.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <unistd.h>
#include <cmath>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "engine/storage/EngineStartup.h"
#include "engine/storage/Tzcommon.h"
#include "engine/index/Tzndx_internal.h"
#include "engine/index/Tzndxlow.h"
#include "framework/runtime/text/Numbers.h"

// The file's own namespace: compiled in one batch with other test files, its helpers keep
// their names.
namespace KeyEncodingTestSource {

using namespace Tzndxlow;
namespace Base = Tzcommon;

namespace {

std::vector<uint8_t> Bcd(double v, uint8_t decimals)
{
    BCDType k;
    doubl2bcd(&k, v, decimals);
    return std::vector<uint8_t>(k.bytes.begin(), k.bytes.end());
}

std::vector<uint8_t> Bytes(std::initializer_list<uint8_t> head)
{
    std::vector<uint8_t> v(head);
    v.resize(BCDKeySize, 0);
    return v;
}

TEST(BcdKey, GoldenBytes)
{
    EXPECT_EQ(Bcd(0, 2), Bytes({0x34, 0x01}));
    EXPECT_EQ(Bcd(-0.0, 2), Bytes({0x34, 0x01}));
    EXPECT_EQ(Bcd(5, 0), Bytes({0x35, 0x29, 0x50}));
    EXPECT_EQ(Bcd(5, 2), Bytes({0x35, 0x29, 0x50}));
    EXPECT_EQ(Bcd(1.5, 2), Bytes({0x35, 0x0D, 0x15, 0x00}));
    EXPECT_EQ(Bcd(12.5, 2), Bytes({0x36, 0x11, 0x12, 0x50}));
    EXPECT_EQ(Bcd(-12.5, 2), Bytes({0x36, 0x91, 0x12, 0x50}));
    EXPECT_EQ(Bcd(0.05, 2), Bytes({0x33, 0x05, 0x50}));
    EXPECT_EQ(Bcd(-0.001, 2), Bytes({0x34, 0x01}));  // rounds to zero: never negative
    EXPECT_EQ(Bcd(2.5, 0), Bytes({0x35, 0x29, 0x30}));  // fixed-point text rounds half away from zero
    EXPECT_EQ(Bcd(123456789012.0, 0), Bytes({0x40, 0x31, 0x12, 0x34, 0x56, 0x78, 0x90, 0x12}));

    BCDType k;
    const char text[] = "   -0012.50";
    chars2bcd(&k, text, static_cast<uint8_t>(sizeof text - 1), 2);
    EXPECT_EQ(std::vector<uint8_t>(k.bytes.begin(), k.bytes.end()), Bytes({0x36, 0x91, 0x12, 0x50}));
    const char zeros[] = "  0.000";
    chars2bcd(&k, zeros, static_cast<uint8_t>(sizeof zeros - 1), 3);
    EXPECT_EQ(std::vector<uint8_t>(k.bytes.begin(), k.bytes.end()), Bytes({0x34, 0x01}));
}

TEST(BcdKey, OrderOfTheExamplesAndDigitCountDoesNotMatter)
{
    std::vector<double> ordered = {-12.5, -5, 0, 0.05, 5, 12.5};
    for (std::size_t i = 0; i + 1 < ordered.size(); ++i) {
        auto a = Bcd(ordered[i], 2), b = Bcd(ordered[i + 1], 2);
        EXPECT_LT(bcdcmp(a.data(), b.data(), 0), 0) << ordered[i];
        EXPECT_GT(bcdcmp(b.data(), a.data(), 0), 0) << ordered[i];
    }
    // The same value with 10 and with 3 digits.
    BCDType ten, three;
    chars2bcd(&ten, "125", 3, 0);
    chars2bcd(&three, "125.0", 5, 2);
    ASSERT_NE(ten.bytes[1], three.bytes[1]);
    EXPECT_EQ(bcdcmp(ten.bytes.data(), three.bytes.data(), 0), 0);
}

TEST(BcdKey, OrderEqualsNumericOrderOverRandomValues)
{
    std::mt19937_64 rng(20261212);
    std::uniform_int_distribution<int> scale(-6, 12);
    std::uniform_real_distribution<double> mantissa(-1.0, 1.0);
    for (uint8_t decimals : {0, 2, 5}) {
        std::vector<double> values;
        for (int i = 0; i < 3000; ++i) {
            double v = mantissa(rng) * std::pow(10.0, scale(rng));
            // Compare what the key holds: the value at the key's decimals.
            values.push_back(std::stod(Numbers::FormatFixed(v, 0, decimals)));
        }
        values.push_back(0);
        for (std::size_t i = 0; i + 1 < values.size(); ++i) {
            double a = values[i], b = values[i + 1];
            auto ka = Bcd(a, decimals), kb = Bcd(b, decimals);
            int c = bcdcmp(ka.data(), kb.data(), 0);
            int expected = a < b ? -1 : a > b ? 1 : 0;
            ASSERT_EQ((c > 0) - (c < 0), expected) << a << " vs " << b << " decimals " << int(decimals);
        }
    }
}

TEST(Comparators, BytesAndFloats)
{
    const uint8_t a[] = {1, 200, 3}, b[] = {1, 100, 9};
    EXPECT_EQ(memCmp(a, b, 3), 100);
    EXPECT_EQ(memCmp(a, a, 3), 0);
    EXPECT_EQ(memCmp(a, b, 1), 0);
    double x = 1.5, y = -2, z = 1.5;
    EXPECT_EQ(double_compare(&x, &y, 8), 1);
    EXPECT_EQ(double_compare(&y, &x, 8), -1);
    EXPECT_EQ(double_compare(&x, &z, 8), 0);
}

// Two keys of len bytes (and 8 more past them) that first differ at byte at, 0x20 in a against
// 0xF1 in b; the next byte differs the other way in laterIn (a later difference that must not
// decide), and a's byte past the key is 0xFF where b's is 0x00 (bytes past the key never count).
std::pair<std::vector<uint8_t>, std::vector<uint8_t>> KeysDifferingAt(uint16_t len, uint16_t at, bool laterInA)
{
    std::vector<uint8_t> a(len + 8, 'k'), b(len + 8, 'k');
    a[at] = 0x20;
    b[at] = 0xF1;
    if (at + 1 < len)
        (laterInA ? a[at + 1] = 0xFE : b[at + 1] = 0x01);
    a[len] = 0xFF;
    b[len] = 0x00;
    return {a, b};
}

// Keys are compared several bytes at a time: the answer is still the first differing byte of
// A minus that of B, wherever it lies and however long the keys are, and bytes past Len
// never count.
TEST(Comparators, BytesDifferingAnywhereInLongKeys)
{
    for (uint16_t len = 1; len <= 40; ++len) {
        for (uint16_t at = 0; at < len; ++at) {
            const auto [a, b] = KeysDifferingAt(len, at, false);
            ASSERT_EQ(memCmp(a.data(), b.data(), len), 0x20 - 0xF1) << len << " " << at;
            ASSERT_EQ(memCmp(b.data(), a.data(), len), 0xF1 - 0x20) << len << " " << at;
        }
        std::vector<uint8_t> a(len + 1, 'k'), b(len + 1, 'k');
        b[len] = 'z';
        ASSERT_EQ(memCmp(a.data(), b.data(), len), 0) << len;
    }
}

// The order a descent compares keys by (searches and the check of a page's order) is the
// tag's comparator's, for every key length and every place of the first difference: bytes
// unsigned, a later difference and bytes past the key never deciding, equal keys not below
// each other; ascending text keys of 8 bytes or more take their own route, a word at a time,
// the rest the comparator's.
TEST(Comparators, KeyOrderIsTheComparatorsAtEveryLengthAndPlace)
{
    const Tzndx::TCompare comparators[] = {memCmp, Tzndx::MemCmpDesc};
    for (const Tzndx::TCompare compare : comparators)
        for (uint16_t len = 1; len <= 40; ++len) {
            const Tzndx::KeyOrder order(compare, len);
            for (uint16_t at = 0; at < len; ++at) {
                const auto [a, b] = KeysDifferingAt(len, at, true);
                const bool below = compare(a.data(), b.data(), len) < 0;
                ASSERT_EQ(order.Less(a.data(), b.data()), below) << len << " " << at;
                ASSERT_EQ(order.Less(b.data(), a.data()), !below) << len << " " << at;
            }
            std::vector<uint8_t> a(len + 8, 0xC3), b(len + 8, 0xC3);
            b[len] = 0x01;
            ASSERT_FALSE(order.Less(a.data(), b.data())) << len;
            ASSERT_FALSE(order.Less(b.data(), a.data())) << len;
        }
}

// A page's search and the check of its order take the same order: with keys that agree up to
// any place, the search finds the first key not below the sought one, and the check finds the
// first key that sorts before the one before it.
TEST(Comparators, APagesSearchAndOrderCheckFollowTheComparator)
{
    const Tzndx::TCompare comparators[] = {memCmp, Tzndx::MemCmpDesc};
    for (const Tzndx::TCompare compare : comparators)
        for (uint16_t len = 1; len <= 40; ++len) {
            const Tzndx::KeyOrder order(compare, len);
            const std::size_t stride = len + 4u;  // as entries: the keys lie apart, bytes between
            for (uint16_t at = 0; at < len; ++at) {
                auto [a, b] = KeysDifferingAt(len, at, true);
                if (compare(a.data(), b.data(), len) > 0)
                    std::swap(a, b);  // a sorts first
                // Three keys in order: a, a again, b.
                std::vector<uint8_t> keys(3 * stride, 0x5A);
                const auto put = [&](int i, const std::vector<uint8_t>& k) {
                    std::copy(k.begin(), k.begin() + len, keys.begin() + static_cast<std::ptrdiff_t>(i * stride));
                };
                put(0, a), put(1, a), put(2, b);
                ASSERT_EQ(order.LowerBound(keys.data(), 3, stride, a.data()), 0) << len << " " << at;
                ASSERT_EQ(order.LowerBound(keys.data(), 3, stride, b.data()), 2) << len << " " << at;
                ASSERT_EQ(order.FirstOutOfOrder(keys.data(), 3, stride), 0) << len << " " << at;
                put(0, b);
                ASSERT_EQ(order.FirstOutOfOrder(keys.data(), 3, stride), 1) << len << " " << at;
                put(0, a), put(2, a), put(1, b);
                ASSERT_EQ(order.FirstOutOfOrder(keys.data(), 3, stride), 2) << len << " " << at;
                ASSERT_EQ(order.LowerBound(keys.data(), 1, stride, b.data()), 1) << len << " " << at;
            }
        }
}

class DayNumbers : public ::testing::Test {
protected:
    void SetUp() override
    {
        Base::DateFormat = 0;
        Base::CenturyOn = false;
        Base::Epoch = 1956;
    }
    void TearDown() override { SetUp(); }
};

TEST_F(DayNumbers, GoldenValues)
{
    EXPECT_EQ(DBFtoInternal("20000101"), 2451545);
    EXPECT_EQ(DBFtoInternal("00010101"), 1721426);
    EXPECT_EQ(DBFtoInternal("99991231"), 5373484);
    EXPECT_EQ(DBFtoInternal("        "), BlankDate);
    EXPECT_EQ(DBFtoInternal("20000230"), BlankDate);
    EXPECT_EQ(DBFtoInternal("19001345"), BlankDate);
    EXPECT_EQ(DBFtoInternal("19000229"), BlankDate);
    EXPECT_EQ(DBFtoInternal("20000229"), 2451545 + 59);
    EXPECT_EQ(DBFtoInternal(""), BlankDate);
    EXPECT_EQ(BlankDate, 1.0E+100);
    EXPECT_EQ(IntsToInternal(2000, 1, 1), 2451545);
    EXPECT_EQ(IntsToInternal(2000, 0, 1), BlankDate);
    EXPECT_EQ(IntsToInternal(-1, 1, 1), BlankDate);
}

// Python: date(y, m, d).toordinal() + 1721425; std::chrono counts the same proleptic calendar
// from 1970-01-01, whose ordinal is 719163.
TEST_F(DayNumbers, EqualPythonOrdinalPlus1721425)
{
    using namespace std::chrono;
    constexpr int64_t ordinalOf1970 = 719163;
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> dayDist(1, 3652059);
    for (int i = 0; i < 20000; ++i) {
        int ordinal = i < 3 ? (i == 0 ? 1 : i == 1 ? 3652059 : 730120) : dayDist(rng);
        year_month_day ymd{sys_days{days{ordinal - ordinalOf1970}}};
        int y = int(ymd.year()), m = int(unsigned(ymd.month())), d = int(unsigned(ymd.day()));
        double n = IntsToInternal(y, m, d);
        ASSERT_EQ(n, ordinal + 1721425.0) << y << "-" << m << "-" << d;
        char dbf[32];  // room for any ints, so the compiler sees no cut
        std::snprintf(dbf, sizeof dbf, "%04d%02d%02d", y, m, d);
        ASSERT_EQ(Internal2DBF(n), dbf);
        ASSERT_EQ(DBFtoInternal(dbf), n);
    }
}

// The same identity checked against Python itself, where Debian's Python is installed.
TEST_F(DayNumbers, AgreeWithPythonsOrdinals)
{
    const char* python = "/usr/bin/python3";
    if (access(python, X_OK) != 0)
        GTEST_SKIP() << "no " << python;
    std::string cmd = std::string(python) +
                      " -c \"import datetime, random\n"
                      "r = random.Random(11)\n"
                      "for i in range(2000):\n"
                      "    d = datetime.date.fromordinal(r.randint(1, 3652059))\n"
                      "    print(d.year, d.month, d.day, d.toordinal() + 1721425)\"";
    FILE* p = popen(cmd.c_str(), "r");
    ASSERT_NE(p, nullptr);
    int y, m, d;
    long n;
    int rows = 0;
    while (std::fscanf(p, "%d %d %d %ld", &y, &m, &d, &n) == 4) {
        ASSERT_EQ(IntsToInternal(y, m, d), static_cast<double>(n)) << y << "-" << m << "-" << d;
        ++rows;
    }
    pclose(p);
    EXPECT_EQ(rows, 2000);
}

TEST_F(DayNumbers, DateTextsInEveryStyle)
{
    struct {
        uint8_t Style;
        bool Century;
        double Value;
        const char* Text;
    } cases[] = {
        {0, false, 2451545, "01/01/00"},
        {0, true, 2451545, "01/01/2000"},
        {1, false, 2451545, "00.01.01"},
        {2, false, 2451545 + 31, "01/02/00"},
        {3, false, 2451545, "01-01-00"},
        {4, false, 2451545, "01.01.00"},
        {5, true, 2451545, "01.01.2000"},
        {8, false, 2451545 + 31, "01/02/00"},
        {0, false, BlankDate, "  /  /  "},
        {2, true, BlankDate, "  /  /    "},
        {1, true, BlankDate, "    .  .  "},
        {3, false, 1721425, "  -  -  "},
        {4, false, 5373485, "  .  .  "},
        {0, true, 1721426.75, "01/01/0001"},
    };
    for (const auto& c : cases) {
        Base::DateFormat = c.Style;
        Base::CenturyOn = c.Century;
        EXPECT_EQ(InternalToDate(c.Value), c.Text) << int(c.Style) << " " << c.Value;
    }
    EXPECT_EQ(Internal2DBF(1721426), "00010101");
    EXPECT_EQ(Internal2DBF(5373484), "99991231");
    EXPECT_EQ(Internal2DBF(5373485), "        ");
    EXPECT_EQ(Internal2DBF(BlankDate), "        ");
    EXPECT_EQ(Internal2DBF(std::nan("")), "        ");
}

TEST_F(DayNumbers, DateTextsReadBack)
{
    EXPECT_EQ(CtoDInternal("01/01/00"), 2451545);
    EXPECT_EQ(CtoDInternal("1/1/2000"), 2451545);
    EXPECT_EQ(CtoDInternal("02/30/00"), BlankDate);
    EXPECT_EQ(CtoDInternal(""), BlankDate);
    EXPECT_EQ(CtoDDBF("12/31/55"), "20551231");
    EXPECT_EQ(CtoDDBF("12/31/56"), "19561231");
    EXPECT_EQ(CtoDDBF("  /  /  "), "        ");
    EXPECT_EQ(CtoDDBF("02/30/00"), "20000230");  // no validity check
    Base::DateFormat = 2;
    EXPECT_EQ(CtoDInternal("31/12/1999"), 2451544);
    EXPECT_EQ(CtoDDBF("31/12/99"), "19991231");
    Base::DateFormat = 1;
    EXPECT_EQ(CtoDInternal("2000.01.01"), 2451545);
    EXPECT_FALSE(Base::CenturyOn);  // restored after reading
}

TEST(LeadingZerosTest, PadsOnlyShortNumbers)
{
    std::string s;
    LeadingZeros(7, 2, s);
    EXPECT_EQ(s, "07");
    LeadingZeros(2024, 2, s);
    EXPECT_EQ(s, "2024");
    LeadingZeros(0, 4, s);
    EXPECT_EQ(s, "0000");
}

TEST(SoundexTest, Codes)
{
    struct {
        const char* Text;
        const char* Code;
    } cases[] = {
        {"ROBERT", "R163"}, {"RUPERT", "R163"}, {"ASHCRAFT", "A226"}, {"TYMCZAK", "T522"},
        {"PFISTER", "P236"}, {"lee", "L000"}, {" smith", " 253"}, {"O'HARA", "O600"},
        {"", "0000"}, {"A", "A000"}, {"Tymczak-Jones", "T522"},
    };
    for (const auto& c : cases) {
        std::string r;
        Soundex(c.Text, r);
        EXPECT_EQ(r, c.Code) << c.Text;
    }
    Set_Soundex_To(6);
    std::string r;
    Soundex("TYMCZAK-JONES", r);
    EXPECT_EQ(r, "T52252");  // the hyphen is skipped and keeps K's code, so J is not written
    Set_Soundex_To(2);
    EXPECT_EQ(SoundexLength, 4);
    Set_Soundex_To(200);
    EXPECT_EQ(SoundexLength, MaxSoundexLength);
    Set_Soundex_To(DefaultSoundexLength);
}

TEST(TextHelpers, SwapCopyAndLength)
{
    char buf[] = "ABCxy";
    aswap(buf, 3, 2);
    EXPECT_STREQ(buf, "xyABC");
    aswap(buf, 0, 2);
    EXPECT_STREQ(buf, "xyABC");
    EXPECT_EQ(strLen(buf), 5);
    char dest[8];
    strCpy(dest, buf);
    EXPECT_STREQ(dest, "xyABC");
    std::string s;
    CopyC2String(s, buf, 3);
    EXPECT_EQ(s, "xyA");
    CopyString2C(dest, "hi");
    EXPECT_STREQ(dest, "hi");
    EXPECT_EQ(PtrPlus(buf, 2), static_cast<void*>(buf + 2));
}

TEST(LinkLists, AddVisitRemove)
{
    PLINK list = nullptr;
    auto a = static_cast<char*>(allocate_and_link(list, 4));
    auto b = static_cast<char*>(allocate_and_link(list, 4));
    auto c = static_cast<char*>(allocate_and_link(list, 4));
    ASSERT_TRUE(a && b && c);
    EXPECT_EQ(a[0] + a[3], 0);  // zero-filled
    a[0] = 'A';
    b[0] = 'B';
    c[0] = 'C';
    std::string order;
    for (PLINK n = get_next_in_llist(list, nullptr); n; n = get_next_in_llist(list, n))
        order += static_cast<char*>(link_payload(n))[0];
    EXPECT_EQ(order, "ABC");
    std::string back;
    for (PLINK n = get_prev_in_llist(list, nullptr); n; n = get_prev_in_llist(list, n))
        back += static_cast<char*>(link_payload(n))[0];
    EXPECT_EQ(back, "BAC");
    EXPECT_EQ(payload_link(c)->size, payload_link(a)->size);

    PLINK removed = remove_from_llist(list);
    EXPECT_EQ(link_payload(removed), static_cast<void*>(c));
    EXPECT_EQ(link_payload(list), static_cast<void*>(b));
    free_link(removed);
    free_llist(list);
    EXPECT_EQ(list, nullptr);
    EXPECT_EQ(remove_from_llist(list), nullptr);
    EXPECT_EQ(allocate_and_link(list, 65535), nullptr);
}

}  // namespace

}  // namespace KeyEncodingTestSource
