// File-system pieces of the job: names split as the job reads them, folder
// creation and the access and modification times it copies (Linux keeps no
// settable creation time).
#pragma once

#include <cstdint>
#include <ctime>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace folio::job {

// The part after the last "/".
std::string FileNameOf(std::string_view path);
// The extension of the file name part, from its last dot on ("" without a
// dot).
std::string FileExtOf(std::string_view path);
// path with the extension of its file name part replaced by ext.
std::string ChangeFileExt(std::string_view path, std::string_view ext);

struct TFileTimes {
    timespec Access{};
    timespec Modification{};
};
// The times of a file or folder; none when it cannot be read.
std::optional<TFileTimes> ReadFileTimes(const std::string& path);
// Gives a file or folder those times; false when it cannot.
bool ApplyFileTimes(const std::string& path, const TFileTimes& times);
// Whether anything has the name path now (a dangling link included); a
// name the system refuses to look up has nothing.
bool NameTaken(const std::string& path);
// Creates the folder with its missing parents. A failure is left to the
// save that follows, which reports the path it could not write.
void CreateFolders(const std::string& path);
// The folder as the system resolves it (absolute, links followed as far as
// they exist, no "." or ".."), ending in "/".
std::string ResolvedFolder(const std::string& folder);

// The pages of a TIFF file as its directory chain holds them, tiled or
// striped alike. Pages is 0 when none can be read, and Cause says why
// ("the directory at offset 9000 lies past the end of the file (8192
// bytes)"). When the chain breaks after some pages, Unsure is set and Note
// is the line that says so: more pages may have followed.
struct TTIFFPageCount {
    std::int32_t Pages = 0;
    bool Unsure = false;
    std::string Cause, Note;
};
TTIFFPageCount CountTIFFPages(const std::string& path);

// What a document is, by its first bytes: a scanner or a user may give a
// multi-page TIFF any extension, and a page count taken from the name would
// convert its first page only. The name decides only when the bytes are of
// no type the program converts, or the path is no regular file (a FIFO is
// never opened).
enum class TDocumentKind : std::uint8_t { dkOther, dkTIFF, dkPDF, dkImage };
TDocumentKind DocumentKindOf(const std::string& path);
// The kind a name gives: ".tif", ".pdf", ".jpg" and the other one-image
// extensions, in any case.
TDocumentKind DocumentKindOfName(std::string_view path);
// The extensions, lower-cased, of the names a folder search, a list file
// and the command line take as documents.
std::span<const std::string_view> DocumentExtensions();
// The log line of a source that cannot be reached: " Not Found" after its
// path, or, where the file may well be there, what keeps it out of reach
// ("...: the path is longer than the system allows").
std::string SourceMissingLine(const std::string& path);
// A failure line as the list of a run's errors names it: a source that is
// gone, logged by its path, as every failure of a source is named ("Error
// Loading b.tif: /a/b.tif Not Found"); any other line as it is.
std::string ListedFailureLine(const std::string& line);

// Whether the lower-cased extension ext is one of DocumentExtensions.
bool IsDocumentExtension(std::string_view ext);

// The file a run makes and removes at once to learn whether it can write
// into Save In.
inline constexpr std::string_view kWriteProbePrefix = ".folioscale3-write-";
// Whether a file name (no folder) is one the program writes beside outputs
// for a moment: a part file, a work file named after one, a write probe. A
// killed run leaves them behind, and converting or deleting one as a
// document would treat a cut output as a source.
bool IsOwnFileName(std::string_view name);

}  // namespace folio::job
