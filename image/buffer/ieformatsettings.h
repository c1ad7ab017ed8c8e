// The user's number format. Number text that the user reads or types uses
// it; number text stored in files never does (that always uses "."). It is
// an explicit object so that nothing depends on the C library's global
// locale.
#pragma once

#include <string>

namespace ie {

struct TIEFormatSettings {
    char DecimalSeparator = '.';
    std::string ThousandSeparator = ",";
};

// The process-wide settings, read once from the user's environment
// (LC_ALL, LC_NUMERIC, LANG). A separator that is not a single byte falls
// back to ".".
const TIEFormatSettings& IEUserFormatSettings();

}  // namespace ie
