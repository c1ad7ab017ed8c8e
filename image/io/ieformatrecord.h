// The one record through which the I/O object reaches a file format: its
// content test and place in content detection, loader, saver,
// parameters-only reader and frame count. The I/O object owns the frame
// around each call (opening the file, the abort flag, progress, finishing
// work); the record only does what is particular to the format. A format
// folder (image/formats/<format>/) fills its records and installs them with
// IEInstallFormat from one installer, which also installs its coders;
// nothing here knows any format's code.
//
// A new format is therefore its folder and one line naming its installer in
// the engine's list of formats (image/engine/ieengine.cpp). Its record's
// DetectPriority places its content test among the others; detection asks
// by that order alone. Installing again replaces a type's record, so a
// bridge can take over a built-in format.
// What only one format does (TIFF's page insert and replace, JPEG's EXIF
// injection) stays beside that format's code as free functions on the I/O
// object's public frame, LoadFormat and SaveFormat, not in the record.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "image/buffer/ienumerics.h"
#include "image/buffer/ieprogress.h"
#include "image/io/ieioenums.h"

namespace ie {

class TIEStream;
class TIEBitmap;
class TIOParams;
class TDirozIzIO;

// What a loader gets. The I/O object's buffer is allocated and its alpha
// channel removed; the parameters were reset. On return the I/O object
// applies the resolution defaults, the file name and type, and refreshes.
struct TIEFormatLoad {
    TDirozIzIO& IO;
    TIEStream& Stream;            // the opened file, or the caller's stream
    const std::string& FileName;  // empty for a caller's stream
    bool FromFile;
    TIOFileTypeId FileType;       // the type asked for (the imaging component decodes several)
    TProgressRec& Progress;
    std::int32_t Pages = 0;       // out: pages in the file, where the format counts them
    std::int32_t Page = 0;        // the page read, named in a failure's reason
};

// How a save treats what is already there.
enum class TIEFormatSaveMode : std::uint8_t {
    ismCreate,  // a new file (or the stream as it stands)
    ismInsert,  // a page added to the file or stream (multipage formats)
};
using enum TIEFormatSaveMode;

// What a saver gets. The buffer is consistent; the file is created (or
// opened for update when inserting).
struct TIEFormatSave {
    TDirozIzIO& IO;
    TIEStream& Stream;
    bool ToFile;
    TIOFileTypeId FileType;
    TProgressRec& Progress;
    TIEFormatSaveMode Mode;
    std::int32_t Pages = 0;  // out: pages in the file after the save, where counted
};

// What a parameters-only reader gets: a buffered view of the file or
// stream. Returns false when the format cannot tell its parameters.
struct TIEFormatParams {
    TIEStream& Stream;
    TIEBitmap* Bitmap;
    TIOParams& Params;
    TProgressRec& Progress;
    // The I/O object that asks and the file it opened: none for a caller's
    // stream. A reader that keeps what it learnt of a file between calls
    // (TIFF's chain memo) reaches that memo through them.
    TDirozIzIO* IO = nullptr;
    TIEStream* File = nullptr;
};

struct TIEFormatRecord {
    TIOFileTypeId FileType = 0;
    // The bytes at the stream's position are of this format (the caller
    // restores the position).
    bool (*IsFormat)(TIEStream& Stream, TIOFileTypeId FileType) = nullptr;
    // Content detection's own test where IsFormat alone does not decide:
    // the type the bytes are detected as, 0 to let later formats try (a
    // camera RAW file that looks like TIFF, a test a setting turns off).
    // None: FileType when IsFormat says yes.
    TIOFileTypeId (*Detect)(TIEStream& Stream, TIOFileTypeId FileType) = nullptr;
    // Where content detection asks this record, lowest first, among the
    // other records and the built-in tests of formats without one
    // (iefileformats.cpp). 0: never; only a load by type reaches it. The
    // places are 100 apart, so that a new format fits between any two.
    std::int32_t DetectPriority = 0;
    // Detection asks only streams longer than this many bytes.
    IESize DetectMinSize = 0;
    void (*Load)(TIEFormatLoad& Load) = nullptr;
    void (*Save)(TIEFormatSave& Save) = nullptr;
    bool (*ReadParams)(TIEFormatParams& Read) = nullptr;
    std::int32_t (*FrameCount)(const std::string& FileName, TIOFileTypeId FileType) = nullptr;
    // The loader replaces the image only when it succeeds: a failed load
    // keeps what the buffer held instead of emptying it.
    bool KeepsImageOnFailure = false;
};

// Installs (or replaces) the record of Record.FileType.
void IEInstallFormat(const TIEFormatRecord& Record);
// Removes the record of the type (tests that show a missing format).
void IEUninstallFormat(TIOFileTypeId FileType);
// The installed record, or none.
const TIEFormatRecord* IEFormatRecord(TIOFileTypeId FileType);
// The record's content test; false when none is installed.
bool IEIsFormat(TIEStream& Stream, TIOFileTypeId FileType);
// Copies of the installed records, in the order they were installed.
std::vector<TIEFormatRecord> IEInstalledFormats();

// ---- helpers formats share

// The 12-byte frame the I/O object may put around an image in a stream:
// an id of up to five bytes (zero-padded), and at offset 8 the length of
// what follows, little-endian.
inline constexpr IESize IEStreamHeaderSize = 12;
struct TIEStreamHeader {
    std::string Id;
    std::int32_t Length = 0;
};
TIEStreamHeader IEReadStreamHeader(TIEStream& Stream);
// Writes twelve zero bytes and returns where they start.
IESize IEReserveStreamHeader(TIEStream& Stream);
// Fills the reserved header at Start with id and the length up to the
// stream's position, which is kept.
void IEWriteStreamHeader(TIEStream& Stream, IESize Start, const char Id[4]);

// Runs the I/O object's DoFinishWork on every path out of a scope. When
// the scope is left by an exception, one raised by the finishing callback
// is dropped: the exception already on its way says what failed first.
class TIEFinishWork {
public:
    explicit TIEFinishWork(TDirozIzIO& IO) noexcept;
    ~TIEFinishWork() noexcept(false);
    TIEFinishWork(const TIEFinishWork&) = delete;
    TIEFinishWork& operator=(const TIEFinishWork&) = delete;

private:
    TDirozIzIO& fIO;
    int fExceptions;
};

// Makes mask the alpha channel of the I/O object's buffer when the load
// succeeded and the sizes agree; mask is emptied either way.
void IEFillAlphaFrom(TDirozIzIO& IO, std::unique_ptr<TIEBitmap>& Mask);

}  // namespace ie
