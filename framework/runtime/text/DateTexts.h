// Dates and times read from text with given conventions: the numbers of a date in the order
// of the short date format's first d, m (or M) and y letters, separated by the date separator,
// "/", "-" or "."; a year of one or two digits is 20yy below 50, else 19yy; a time as hours,
// minutes and optional seconds and milliseconds separated by the time separator, ":" or ".".
// The conventions are the caller's (the dataset layer passes the program's FormatSettings), so
// a reader with a layout of its own never touches the program's.  Any thread.
//
// Decisions: docs/component-utilities.md, section "Value conversions and URL encoding".
#pragma once

#include <string_view>

#include "framework/runtime/text/DateTimes.h"
#include "framework/runtime/text/Numbers.h"

namespace DateTexts {

// Throws Exceptions::EConvertError "'<text>' is not a valid date".
DateTimes::TDateTime StrToDate(std::string_view text, const Numbers::TFormatSettings& settings);
// Throws Exceptions::EConvertError "'<text>' is not a valid time".
DateTimes::TDateTime StrToTime(std::string_view text, const Numbers::TFormatSettings& settings);

}  // namespace DateTexts
