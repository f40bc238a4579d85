// Texts that users type and that tables and import files hold, read by the engine's date,
// time, number and word helpers: nothing crashes, a date or time that validates is in its
// normal form afterwards (validating it again changes nothing, for a date when the epoch
// window covers its year), and a valid date's day
// number leads back to the same date.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "engine/storage/EngineStartup.h"
#include "engine/storage/Timedate.h"
#include "engine/storage/Tzcommon.h"
#include "engine/storage/Tzutils.h"

namespace {

// Whether the year of a valid date text lies in the century the epoch window gives two-digit
// years (always with four-digit years shown).
bool WindowCoversYear(const std::string& text)
{
    if (Tzcommon::CenturyOn)
        return true;
    Tzcommon::CenturyOn = true;
    Timedate::String10 full(text);
    const bool valid = Timedate::TzValidateDate(full);
    const int32_t year = valid ? Timedate::Year(full.view()) : 0;
    Tzcommon::CenturyOn = false;
    return valid && year >= Tzcommon::Epoch && year < Tzcommon::Epoch + 100;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static bool started = false;
    if (!started) {
        EngineStartup::StartEngine();
        started = true;
    }
    if (size < 2)
        return 0;
    Tzcommon::AutoHalt = false;  // errors are recorded, never a halt
    Tzcommon::Set_Date(static_cast<uint8_t>(data[0] % 10));
    Tzcommon::CenturyOn = (data[0] & 0x80) != 0;
    Tzcommon::Epoch = static_cast<uint16_t>(1900 + data[1] % 200);
    std::string text(reinterpret_cast<const char*>(data + 2), size - 2);

    Timedate::String10 date(text);
    if (Timedate::TzValidateDate(date)) {
        // A two-digit year is read back through the epoch window, so validating the
        // normal form again gives the same date only when the window covers the year
        // ("02/29/2000" becomes "02/29/00", which epoch 1900 reads as 1900, no leap year).
        Timedate::String10 again = date;
        if ((!Timedate::TzValidateDate(again) || again != date) && WindowCoversYear(text))
            std::abort();
        // With four-digit years the day number leads back to the same date.
        if (Tzcommon::CenturyOn && date.size() == 10 && Timedate::ValidDate(date.view())) {
            int32_t j = Timedate::JulianFromDate(date.view());
            Timedate::String10 back = Timedate::DateFromJulian(j);
            if (back != date)
                std::abort();
        }
    }
    (void)Timedate::CTOD(text);
    (void)Timedate::DTOC(text);
    (void)Timedate::DOW(text);
    (void)Timedate::CDOW(text);
    (void)Timedate::CMonth(text);
    (void)Timedate::DatePlus(text, static_cast<int32_t>(data[1]) - 128);
    (void)Timedate::FullDate(text);
    (void)Timedate::DayOfYear(text);

    Timedate::String30 time(text);
    if (Timedate::TzValidateTime(time)) {
        Timedate::String30 again = time;
        if (!Timedate::TzValidateTime(again) || again != time)
            std::abort();
    }
    (void)Timedate::InSeconds(text);
    (void)Timedate::AM_PM(text);
    (void)Timedate::TimeDiff(text, "12:00:00");

    (void)Tzutils::IntegerVal(text);
    (void)Tzutils::LongVal(text);
    double v = Tzutils::RealVal(text);
    if (v > -1e15 && v < 1e15)
        (void)Tzutils::Dollars(v);
    (void)Tzutils::SReal(v, data[1] % 30, data[0] % 20);

    std::size_t cut = data[1] % (text.size() + 1);
    std::string sub = text.substr(0, cut % 4), s = text.substr(cut);
    int32_t count = 0;
    std::string replaced = s;
    Tzutils::ReplaceStr(sub, "x", replaced, (data[0] & 1) != 0, (data[0] & 2) != 0, false, data[1], count);
    int32_t n = Tzutils::CountOf(sub, s);
    if (n > 0 && Tzutils::PosOf(1, sub, s) == 0)
        std::abort();
    (void)Tzutils::PosOf(-static_cast<int32_t>(data[1] % 4), sub, s);
    std::string clause = s;
    (void)Tzutils::StripClause(sub.empty() ? " X" : sub, clause);
    (void)Tzutils::ProperCase(s);
    return 0;
}
