// File, name and text routines shared by the engine's I/O code: temporary
// names, the existence test, extensions and mask lists, URL kinds, module
// versions, locale-proof number text and small text conveniences.
//
// Texts are UTF-8 std::string; the "Ansi" routines work on them byte-wise
// (positions and counts are byte positions), lower-casing the letters of
// the Windows-1252 repertoire.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "image/buffer/ieformatsettings.h"

namespace ie {

// ---- temporary names and existence ---------------------------------------

// Path + Prefix + "-" + 8 upper-case hex digits + Extension, drawn until no
// such file exists; nothing is created. Defaults: Prefix "~ietemp", Path the
// setting DefTempPath or else the system's temporary folder (with a final
// "/"), Extension ".tmp". No separator is put after a given Path.
std::string IEMakeTempFileName(std::string_view prefix = {}, std::string_view path = {},
                               std::string_view extension = {});
// The system's temporary folder ($TMPDIR, else /tmp), ending with "/".
std::string IEGetSystemTempPath();
// The folder temporary files go to by default (the setting DefTempPath, else
// the system's), and the bytes free there for this process; -1 when the
// folder cannot be asked.
std::string IETempFolder();
std::int64_t IETempFolderFreeBytes();

// True for an existing entry that is not a folder. With the setting
// UseDefaultFileExists the name's target is asked (links followed), else the
// entry itself (a dangling link exists).
bool IEFileExists(std::string_view fileName);
bool IEFileExistsW(std::u16string_view fileName);

// Removes the files named (never following a link); their names are gone
// when it returns. A file system may take milliseconds a file to free the
// blocks of a written one, seconds for a run's work files, in the close of
// the last handle. Files of 256 MB or more on the disk together are handed
// to the helper program folioscale3-letgo (IEHoldFilesAside), which holds
// them until this call has let go and then closes them itself, so neither
// this process nor its exit waits for the disk. Without the helper, and
// for fewer bytes (freed sooner than the helper starts), the files are
// removed here as any file is.
// atEnd: the run's last files, whose helper holds them until
// IELetGoHeldFiles (or this process's end): a file system that frees
// blocks at its journal's commit (mounted with discard) would otherwise
// hold up the run's last steps on the disk, the work folder's removal.
void IERemoveFilesAside(const std::vector<std::string>& files, bool atEnd = false) noexcept;
// Lets the helpers of the files removed atEnd close them, now.
void IELetGoHeldFiles() noexcept;
// Starts the helper holding the open files held (a posix_spawn of our own
// program, no shell, nothing looked up, given those descriptors and no
// other): the returned descriptor is the helper's input, whose close lets
// it close the files and end. -1 when no helper holds them. The helper is
// no child of this process once this returns.
int IEHoldFilesAside(const std::vector<int>& held) noexcept;

// ---- names and extensions ---------------------------------------------------

// Lower-cased extension from the last "." after the last "/" (or "\").
std::string IEExtractFileExt(std::string_view fileName, bool includeDot = true);
std::u16string IEExtractFileExtW(std::u16string_view fileName, bool includeDot = true);
// Whether an extension occurs in a mask list such as "*.tif;*.tiff;".
bool IEExtensionInList(std::string_view extension, std::string_view maskList);
// 1 http://, 2 https://, 3 ftp://, 0 anything else (a local file).
std::int32_t IEGetURLType(std::string_view name);

// ---- module versions ---------------------------------------------------------

// "a.b.c.d" from the version note of a shared object, or "" when the file
// cannot be read or carries none. A bare name is looked for beside the
// program, in LD_LIBRARY_PATH and in the system library folders, never in
// the working folder.
//
// The note: ELF section of type SHT_NOTE, owner "Folioscale", type
// IE_VERSION_NOTE_TYPE, 8 bytes of descriptor holding two 32-bit
// little-endian words: (a << 16 | b), then (c << 16 | d). In assembly:
//   .section .note.folioscale.version,"a",@note
//   .long 11, 8, 1; .asciz "Folioscale"; .balign 4; .long (a<<16|b), (c<<16|d)
inline constexpr std::uint32_t IE_VERSION_NOTE_TYPE = 1;
// The path of a shared object: a name with a "/" as given, a bare name the
// first regular file of that name in the folders above; "" when none.
std::string IEFindModule(std::string_view name);
std::string IEGetFileVersion(std::string_view fileName);

// ---- numbers as text ---------------------------------------------------------

// The decimal separator of the user's number format.
std::string IEGetDecimalSeparator();
// Shortest general form with at most 15 significant digits, always with "."
// as decimal separator ("2.5", "1E20", "1.5E-7").
std::string IEFloatToText(double value);
std::u16string IEFloatToWideText(double value);
// Grouped 10-decimal form cut to `decimals` decimals (more after leading
// zeros of a value below 1), optionally without trailing zeros.
std::string IEFormatFloat(double value, int decimals, bool removeTrailingZeros,
                          const TIEFormatSettings& format = IEUserFormatSettings());
std::string IEBoolToAnsiStr(bool value);

// ---- text conveniences -----------------------------------------------------------

// Removes leading and trailing bytes up to and including the space.
std::string IETrimAnsi(std::string_view text);
std::string IEAnsiLowerCase(std::string_view text);
std::string IEIntToAnsiStr(std::int64_t value);
// Decimal (optionally signed, leading blanks allowed) or hexadecimal with
// "$" or "0x"; the default for anything else or outside 32 bits.
std::int32_t IEAnsiStrToIntDef(std::string_view text, std::int32_t def);
// 1-based, clamped to the text.
std::string IEAnsiCopy(std::string_view text, std::int64_t index, std::int64_t count);
// 1-based position of sub in text, 0 when absent or sub is empty.
std::int64_t IEAnsiPos(std::string_view sub, std::string_view text);

}  // namespace ie
