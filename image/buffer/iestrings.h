// Small text helpers: number parsing that tolerates either decimal
// separator, zero-terminated strings and the ELF hash of UTF-16 keys.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "image/buffer/ieformatsettings.h"

namespace ie {

// Parses a number written with the format's decimal separator: optional
// blanks around it, an optional sign, digits with at most one separator and
// an optional exponent. No thousands separators, no inf or nan.
bool IETextToFloat(std::string_view text, double& value, const TIEFormatSettings& fs = IEUserFormatSettings());
// IETextToFloat; on failure the first "," becomes "." (or, without a ",", the
// first "." becomes ",") and the text is tried again; then defaultValue.
double IEStrToFloatDef(std::string_view text, double defaultValue,
                       const TIEFormatSettings& fs = IEUserFormatSettings());
double IEWideStrToFloatDef(std::u16string_view text, double defaultValue,
                           const TIEFormatSettings& fs = IEUserFormatSettings());
inline double IEUnicodeStrToFloatDef(std::u16string_view text, double defaultValue,
                                     const TIEFormatSettings& fs = IEUserFormatSettings()) {
    return IEWideStrToFloatDef(text, defaultValue, fs);
}

// Zero-terminated strings. A null pointer has length 0.
std::size_t IEAnsiStrLen(const char* s) noexcept;
std::size_t IEWideStrLen(const char16_t* s) noexcept;
// Copy including the terminator; dest must have room for it. Return dest.
char* IEAnsiStrCopy(char* dest, const char* source) noexcept;
char16_t* IEWideStrCopy(char16_t* dest, const char16_t* source) noexcept;
// Copy the units, then a zero unit: dest needs text.size() + 1 units.
void IEStrToWideBuffer(char16_t* dest, std::u16string_view text) noexcept;
// Widen each byte to one unit, then a zero unit: dest needs bytes.size() + 1.
void IEBytesToWideBuffer(char16_t* dest, std::span<const std::uint8_t> bytes) noexcept;
// First c in a zero-terminated UTF-8 string, looking only at the start of
// each character (never inside a multi-byte sequence); nullptr when absent.
// c = 0 finds the terminator.
const char* IEAnsiStrScan(const char* text, char c) noexcept;

void IECopyByteArray(std::vector<std::uint8_t>& dest, std::span<const std::uint8_t> source);

// The ELF (PJW) hash of the UTF-16 units, modulo buckets (0 buckets give 0).
std::uint32_t IEStrHashELF(std::u16string_view text, std::uint32_t buckets) noexcept;

}  // namespace ie
