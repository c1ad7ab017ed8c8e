// List files: one document per line, cells separated by "," or "|". The
// reader honours the quotes the writer puts around cells holding a
// separator or a quote.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace folio::app {

// The cells of one line, at most six. A line without separators (or whose
// only separator is its last character) is one cell, that separator
// included; a separator at the end of a longer line ends the last cell.
// quotedCells, when given, says of each cell whether it was quoted.
std::vector<std::string> ParseListLine(std::string_view line, std::vector<bool>* quotedCells = nullptr);
// Why a line of a list file's decoded text names no document: it holds a
// NUL or another control character than tab, which would cut or bend the
// name it gives (" holds a NUL byte"); empty when it holds none.
std::string ListLineFault(std::string_view line);
// The cells of every line of a list file's decoded text.
std::vector<std::vector<std::string>> ParseListText(std::string_view text);
// One cell as written: quotes doubled, CR as "|", LF dropped, and the cell
// quoted when it holds ",", "|" or a quote.
std::string FormatListCell(std::string_view cell);
// UTF-8 text to UTF-16LE bytes behind a byte-order mark.
std::string EncodeUtf16LE(std::string_view utf8);

}  // namespace folio::app
