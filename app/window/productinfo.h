// The program's name, version and the texts composed from them: the window
// caption, the about box header and the installers' button captions.
#pragma once

#include <QString>

namespace folio::app {

inline constexpr const char* kProductName = "Folioscale";
inline constexpr const char* kVersionText = "3.84";
inline constexpr const char* kBinType = "(64 Bit)";
inline constexpr const char* kCopyrightNotice = "Copyright (c) Folioscale developers";
// The maker's web server; the update check and the links go only here.
inline constexpr const char* kWebSite = "https://www.folioscale.com";

// "Folioscale v3.84 (64 Bit)": the caption of the main window and the
// header of the about box.
inline QString ProductCaption() {
    return QStringLiteral("%1 v%2 %3").arg(QLatin1String(kProductName), QLatin1String(kVersionText),
                                            QLatin1String(kBinType));
}

}  // namespace folio::app
