// Text files the shell reads and writes (list files, profiles): decoding by
// byte-order mark, line splitting, and writing beside the target followed
// by a rename, so a failed write never leaves half a file.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

#include "image/buffer/ieexception.h"
#include "job/jobtext.h"

namespace folio::app {

// A failure of the shell core the caller reports (a file not written).
class EShellError : public ie::EIEException {
public:
    using ie::EIEException::EIEException;
};

// Larger text files are refused rather than read into memory.
inline constexpr std::uint64_t kMaxTextFileBytes = std::uint64_t{64} << 20;

// Bytes to UTF-8: a byte-order mark selects UTF-8, UTF-16LE or UTF-16BE;
// without one the bytes are taken as UTF-8 when they are valid UTF-8, else
// as Windows-1252.
std::string DecodeText(std::string_view bytes);
bool IsValidUtf8(std::string_view bytes) noexcept;

// The decoded text of a file, or nothing with the reason in error (missing,
// unreadable, not a regular file, larger than kMaxTextFileBytes).
std::optional<std::string> ReadTextFile(const std::string& path, std::string& error);

// Lines ended by CR LF, LF or CR; a last line without an end counts, an
// empty text has no lines.
std::vector<std::string> SplitLines(std::string_view text);

// Why the file at path may not be replaced, empty when it may or when
// there is none: its permission denies this process writing ("x is
// read-only"), or it is on a read-only file system. For root, which every
// permission test lets through, a file without any write bit is read-only.
std::string ReplaceProblem(const std::string& path);
// Writes bytes to a new file beside path and renames it over path; mode is
// the new file's permission bits (0666 is narrowed by the umask as usual,
// 0600 is kept), and a file replaced keeps its own unless mode is 0600.
// Raises EShellError naming the file on failure, and before anything is
// written when ReplaceProblem refuses path.
void WriteFileAside(const std::string& path, std::string_view bytes, mode_t mode);

// ASCII letters lower-cased; other bytes unchanged.
using job::LowerAscii;
// Compares without regard to ASCII letter case (for sorting).
bool LessNoCase(std::string_view a, std::string_view b) noexcept;

}  // namespace folio::app
