// Fuzz target: a number field's bytes as a table holds them (any bytes, mostly blanks, digits,
// points and minus signs), read as the typed record reads them.  The quick readings of the
// plain form must give exactly what the general reading of the text gives, for every field
// length, number of places and place of the field in its record; a difference aborts.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>

#include "engine/storage/Tzdbflow.h"
#include "framework/runtime/text/Numbers.h"
#include "tests/common/GeneralNumbers.h"

namespace {

using GeneralNumbers::GeneralInt;
using GeneralNumbers::GeneralReal;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 3)
        return 0;
    const std::size_t length = 1 + data[0] % 20, decimals = data[1] % 10, lead = 1 + data[2] % 12;
    // Most bytes pick a character of the plain form, the rest stand for themselves.
    static constexpr char Alphabet[] = "      0123456789.-";
    std::string text(length, ' ');
    for (std::size_t i = 0; i < length && 3 + i < size; ++i) {
        const uint8_t c = data[3 + i];
        text[i] = c < 0xE0 ? Alphabet[c % (sizeof Alphabet - 1)] : static_cast<char>(c * 151 + data[2]);
    }
    // Inputs whose third byte is high take the form the writer makes, blanks then digits, with
    // one byte of the input put anywhere in it: the shape the whole digits are read in one word
    // for, and everything one byte away from it.
    if (data[2] >= 0xC0 && size > 4) {
        const std::size_t blanks = data[3] % (length + 1);
        for (std::size_t i = 0; i < length; ++i)
            text[i] = i < blanks ? ' ' : static_cast<char>('0' + (3 + i < size ? data[3 + i] : i) % 10);
        text[data[4] % length] = static_cast<char>(data[size - 1]);
    }
    if ((data[1] & 0x80) != 0 && decimals > 0 && decimals + 1 < length)
        text[length - decimals - 1] = '.';  // the point where the places want it
    Tzdbflow::FieldRecord f;
    f.FieldType = 'N';
    f.FieldLen = static_cast<uint8_t>(length);
    f.FieldDec = static_cast<uint8_t>(decimals);
    f.FieldOff = static_cast<uint16_t>(lead);
    Tzdbflow::dbfRecord t;
    t.RecBuf.assign(lead + length, static_cast<uint8_t>('9'));  // the bytes before must not count
    std::memcpy(t.RecBuf.data() + lead, text.data(), length);
    if (decimals > 0) {
        const double read = Tzdbflow::StoredNumber(t, f), general = GeneralReal(text);
        if (std::memcmp(&read, &general, sizeof read) != 0)
            std::abort();
    } else if (Tzdbflow::StoredInteger(t, f) != GeneralInt(text)) {
        std::abort();
    }
    return 0;
}
