/*
 * Resolves a locale name to a message language in two table searches joined by the primary
 * language number: code to number, then number to TMsgLanguage. The functions share no mutable
 * state; a caller chains them, feeding the startup name to the id lookup and the id to the
 * language lookup. The selection list is built separately, by filtering a fixed array.
 */
#include "image/buffer/iemsglanguage.h"

#include <algorithm>
#include <array>
#include <cstdlib>

namespace ie {

namespace {

struct LangCode {
    std::string_view code;
    int primary;
};

// ISO 639-1 codes to the primary language numbers; Croatian and Bosnian
// share Serbian's number, Norwegian's three codes share one.
constexpr std::array<LangCode, 27> kLanguages = {{
    {"ar", 1},  {"zh", 4},  {"cs", 5},  {"da", 6},  {"de", 7},  {"el", 8},  {"en", 9},
    {"es", 10}, {"fi", 11}, {"fr", 12}, {"hu", 14}, {"it", 16}, {"ja", 17}, {"ko", 18},
    {"nl", 19}, {"nb", 20}, {"nn", 20}, {"no", 20}, {"pl", 21}, {"pt", 22}, {"ru", 25},
    {"sr", 26}, {"hr", 26}, {"bs", 26}, {"sv", 29}, {"tr", 31}, {"fa", 41},
}};

struct LangResult {
    int primary;
    TMsgLanguage language;
};

// Has no row for 4 or 9: Chinese is settled by sub-language before the search, and English is what
// a failed search returns.
constexpr std::array<LangResult, 21> kMessageLanguages = {{
    {1, msArabic},      {5, msCzech},      {6, msDanish},     {7, msGerman},   {8, msGreek},
    {10, msSpanish},    {11, msFinnish},   {12, msFrench},    {14, msHungarian}, {16, msItalian},
    {17, msJapanese},   {18, msKorean},    {19, msDutch},     {20, msNorwegian}, {21, msPolish},
    {22, msPortuguese}, {25, msRussian},   {26, msSerbian},   {29, msSwedish}, {31, msTurkish},
    {41, msFarsi},
}};

// The match is exact and case-sensitive; a missing or other territory gives 0.
int chineseSubLanguage(std::string_view territory) {
    if (territory == "TW") return 1;
    if (territory == "CN") return 2;
    if (territory == "HK") return 3;
    if (territory == "SG") return 4;
    if (territory == "MO") return 5;
    return 0;
}

}  // namespace

TIELanguageId IELanguageIdFromLocaleName(std::string_view name) {
    // language[_territory][.codeset][@modifier]
    const std::size_t cut = name.find_first_of(".@");
    // Must precede the "C" test, so that "C.UTF-8" is cut to "C" and matches.
    if (cut != std::string_view::npos) name = name.substr(0, cut);
    if (name == "C" || name == "POSIX") return {9, 1};
    const std::size_t us = name.find('_');
    const std::string_view lang = name.substr(0, us);
    // Without an underscore, us + 1 would wrap to 0 and take the whole name as territory, hence
    // the npos check.
    const std::string_view territory = us == std::string_view::npos ? std::string_view{} : name.substr(us + 1);
    for (const LangCode& l : kLanguages) {
        // Territory counts for Chinese alone: "zh_TW" gives {4, 1}, "pt_BR" gives {22, 1}.
        if (l.code == lang) return {l.primary, l.primary == 4 ? chineseSubLanguage(territory) : 1};
    }
    return {};
}

TMsgLanguage IEMsgLanguageFromLanguageId(TIELanguageId id) {
    if (id.primary == 4) {
        if (id.sub == 1) return msChineseTraditionalBig5;
        if (id.sub == 2) return msChinese;
        // Reached by plain "zh" (sub 0) and by HK, SG and MO (3 to 5).
        return msSystem;
    }
    for (const LangResult& r : kMessageLanguages) {
        if (r.primary == id.primary) return r.language;
    }
    return msEnglish;
}

std::string IEStartupLocaleName() {
    for (const char* var : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* v = std::getenv(var);
        // A variable set to an empty string counts as unset, so the next one is tried.
        if (v != nullptr && *v != '\0') return v;
    }
    return "C";
}

std::vector<TMsgLanguage> IEGetLanguages(bool fullOnly) {
    // The result keeps this order; a new language must be added here to be offered.
    static constexpr std::array<TMsgLanguage, 25> kAll = {
        msSystem,    msEnglish,  msArabic,  msChinese,    msChineseTraditionalBig5,
        msCzech,     msDanish,   msDutch,   msFarsi,      msFinnish,
        msFrench,    msGerman,   msGreek,   msHungarian,  msItalian,
        msJapanese,  msKorean,   msNorwegian, msPolish,   msPortuguese,
        msRussian,   msSerbian,  msSpanish, msSwedish,    msTurkish,
    };
    static constexpr std::array<TMsgLanguage, 9> kPartial = {
        msCzech, msDanish, msFarsi, msFinnish, msHungarian, msNorwegian, msPolish, msSerbian, msSwedish,
    };
    std::vector<TMsgLanguage> out;
    for (TMsgLanguage l : kAll) {
        // Drops 9 of the 25 entries, leaving 16, msSystem among them.
        if (fullOnly && std::find(kPartial.begin(), kPartial.end(), l) != kPartial.end()) continue;
        out.push_back(l);
    }
    return out;
}

}  // namespace ie
