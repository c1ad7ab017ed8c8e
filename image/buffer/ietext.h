// Text encodings. The engine keeps text as UTF-8 std::string; 8-bit texts in
// files are Windows-1252 bytes, converted through one table; UTF-16 appears
// only where a file format stores it.
#pragma once

#include <string>
#include <string_view>

namespace ie {

// Windows-1252 bytes to UTF-8. Bytes the code page leaves undefined
// (0x81, 0x8D, 0x8F, 0x90, 0x9D) map to the C1 controls of the same value.
std::string IECp1252ToUtf8(std::string_view bytes);
// UTF-8 to Windows-1252 bytes; characters the code page cannot hold become '?'.
std::string IEUtf8ToCp1252(std::string_view utf8);
// One Windows-1252 byte to its code point, and back (-1 when not representable).
char32_t IECp1252ToCodePoint(unsigned char c) noexcept;
int IECodePointToCp1252(char32_t cp) noexcept;

// UTF-8 <-> UTF-16. Malformed UTF-8 and lone surrogates become U+FFFD.
std::u16string IEUtf8ToUtf16(std::string_view utf8);
std::string IEUtf16ToUtf8(std::u16string_view utf16);

// Decodes one code point from UTF-8 at pos, advancing pos; U+FFFD for a
// malformed sequence (pos then advances by one byte).
char32_t IEDecodeUtf8(std::string_view s, std::size_t& pos) noexcept;
void IEAppendUtf8(std::string& out, char32_t cp);

}  // namespace ie
