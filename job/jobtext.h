// Text helpers of the job: the one integer reading with its three callers'
// variants, trimming, and the letter-case-blind replacement used for path
// and name placeholders.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "image/buffer/ieexception.h"

namespace folio::job {

// A failure of the job that the driver catches and logs (a cell or setting
// that is not a number, a page list too long to build).
class EJobError : public ie::EIEException {
public:
    using ie::EIEException::EIEException;
};

// Optional leading blanks, an optional sign, then only decimal digits, the
// value within 32 bits; anything else has no value.
std::optional<std::int32_t> ParseInt(std::string_view text);
// Settings read as numbers where text that is not one counts as 0.
std::int32_t ParseIntOr0(std::string_view text);
// Cells and settings that must be numbers: raises EJobError naming the text.
std::int32_t ParseIntOrRaise(std::string_view text);

std::string Trim(std::string_view text);
std::string LowerAscii(std::string_view text);
// line with every line end in it (LF, CR or CR LF) as CR LF, and one more
// after it: a text file's lines as a script that splits at CR LF sees them.
std::string CRLFLines(std::string_view line);
// The letters to add, drop or change to make one text the other.
std::size_t EditDistance(std::string_view a, std::string_view b);
// Replaces every occurrence of what in text, comparing ASCII letters without
// regard to case; other bytes (UTF-8 sequences) compare exactly. Raises
// EJobError when the result would pass kMaxExpandedText.
std::string ReplaceAllNoCase(std::string_view text, std::string_view what, std::string_view with);
inline constexpr std::size_t kMaxExpandedText = std::size_t{1} << 20;
// Every run of "//" becomes one "/".
std::string CollapseSlashes(std::string_view path);
// text plus a trailing "/" when it does not end in one.
std::string WithTrailingSlash(std::string_view text);
// A name (of a file, folder, list line or element) as messages show it: on
// one line, its control characters written as "\n", "\t", "\r" or
// "\xHH", so too bytes that are no UTF-8, and bidirectional controls
// (U+202A-U+202E, U+2066-U+2069) as "\u202E", and past kShownNameBytes cut in the middle at characters'
// starts, "...(N bytes)..." standing for what was cut: the start and the
// end (a path's folder and file name) stay. A message must not split a log
// line or carry a name the size of a file.
std::string ShownName(std::string_view name);
inline constexpr std::size_t kShownNameBytes = 300;
// The placeholders ("{YYYY}") text holds, each once in the order they
// stand: a word of letters, digits and "_" between braces.
std::vector<std::string> Placeholders(std::string_view text);
// A message line as ShownName writes a name, cut only past limit bytes: what
// the log and stderr take stays one line whatever went into it.
std::string OneLine(std::string_view text, std::size_t limit = std::string_view::npos);

}  // namespace folio::job
