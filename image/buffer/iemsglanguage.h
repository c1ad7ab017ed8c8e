// Languages of the engine's message texts and how the system language is
// found from the locale the program started with.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace ie {

enum class TMsgLanguage : std::uint8_t {
    msSystem,
    msEnglish,
    msArabic,
    msChinese,
    msChineseTraditionalBig5,
    msCzech,
    msDanish,
    msDutch,
    msFarsi,
    msFinnish,
    msFrench,
    msGerman,
    msGreek,
    msHungarian,
    msItalian,
    msJapanese,
    msKorean,
    msNorwegian,
    msPolish,
    msPortuguese,
    msRussian,
    msSerbian,
    msSpanish,
    msSwedish,
    msTurkish,
};
using enum TMsgLanguage;

// The primary and sub-language numbers a locale name ("de_DE.UTF-8",
// "zh_TW", "C") stands for, in the numbering the message tables are keyed by
// (English 9, German 7, Chinese 4 with sub-language 1 traditional and 2
// simplified, ...). Unknown languages give primary 0.
struct TIELanguageId {
    int primary = 0;
    int sub = 0;
};
TIELanguageId IELanguageIdFromLocaleName(std::string_view localeName);

// The message language a system language resolves to; msEnglish for any
// language without texts, msSystem for Chinese of another sub-language.
TMsgLanguage IEMsgLanguageFromLanguageId(TIELanguageId id);

// The locale name the process started with: LC_ALL, else LC_MESSAGES, else
// LANG; "C" when none is set.
std::string IEStartupLocaleName();

// The languages offered for selection; with fullOnly, only those whose
// texts are complete.
std::vector<TMsgLanguage> IEGetLanguages(bool fullOnly);

}  // namespace ie
