// The reading of embedded font programs (pdffontprograms.cpp), apart from
// qpdf's headers so that a reader of bytes alone (a fuzz target) takes it
// in without them.
#pragma once

#include <string>
#include <string_view>

namespace folio::pdf {

// Why the renderer's font engine cannot draw with the TrueType program
// (its tables past its end, glyph locations or outlines it cannot read):
// "its TrueType program's glyph 5 ends within its flags"; empty when it
// can, or when the program is no TrueType one.
std::string PDFTrueTypeDamage(std::string_view program);

}  // namespace folio::pdf
