// Text helpers of the job: the one integer reading with its three callers'
// variants, trimming, and the letter-case-blind replacement used for path
// and name placeholders.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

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

}  // namespace folio::job
