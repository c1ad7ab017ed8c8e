/*
 * Reads the number separators of the user's locale on the first call and hands every caller the
 * same object, so a later change of the environment is not seen.
 */
#include "image/buffer/ieformatsettings.h"

#include <langinfo.h>
#include <locale.h>

#include <cstring>

namespace ie {

namespace {

TIEFormatSettings readUserFormat() {
    TIEFormatSettings fs;
    // A private locale object: the global one is never touched.
    locale_t loc = newlocale(LC_NUMERIC_MASK, "", static_cast<locale_t>(nullptr));
    if (loc == static_cast<locale_t>(nullptr)) return fs;
    const char* radix = nl_langinfo_l(RADIXCHAR, loc);
    if (radix != nullptr && std::strlen(radix) == 1) fs.DecimalSeparator = radix[0];
    const char* thousands = nl_langinfo_l(THOUSEP, loc);
    if (thousands != nullptr) fs.ThousandSeparator = thousands;
    // Both separators are copied by now; the C strings belong to loc.
    freelocale(loc);
    return fs;
}

}  // namespace

const TIEFormatSettings& IEUserFormatSettings() {
    static const TIEFormatSettings settings = readUserFormat();
    return settings;
}

}  // namespace ie
