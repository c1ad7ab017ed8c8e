// The file-format registry: the formats by id with their names and
// extensions, the lookups from an id, an extension or a file name, the
// extension lists that choose the format of a file being saved, and content
// detection from a stream's first bytes, optionally reconciled with the
// file's extension.
//
// The registry lives in the settings object. It is filled on first use (or
// by IEInitIOUnit) and only read afterwards, from one thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "image/buffer/iefileformatinfo.h"
#include "image/buffer/iestream.h"
#include "image/io/ieioenums.h"

namespace ie {

// Parameter-dialog pages (bits of TIEFileFormatInfo::DialogPage).
enum : std::uint16_t {
    ppALL = 1u << 0,
    ppAUTO = 1u << 1,
    ppJPEG = 1u << 2,
    ppTIFF = 1u << 3,
    ppGIF = 1u << 4,
    ppBMP = 1u << 5,
    ppPCX = 1u << 6,
    ppPNG = 1u << 7,
    ppTGA = 1u << 8,
    ppJ2000 = 1u << 9,
};

// The routines that stand for "readable" and "writable" in the entries of
// formats the I/O object handles itself, and the content test that
// recognises nothing.
void IEPlaceholderRead(TIEStream& Stream, TIEBitmap* Bitmap, TIOParams& IOParams, TProgressRec& Progress,
                       bool Preview);
void IEPlaceholderWrite(TIEStream& Stream, TIEBitmap* Bitmap, TIOParams& IOParams, TProgressRec& Progress);
bool IEPlaceholderTry(TIEStream& Stream, std::int32_t TryingFormat);

// ---- registry

// Creates the list and registers the built-in formats (once; later calls
// rebuild it).
void IEInitFileFormats();
void IEFreeFileFormats();
// The registry takes ownership.
void IERegisterFileFormat(std::unique_ptr<TIEFileFormatInfo> Info);
void IEUnregisterFileFormat(TIOFileTypeId FileType);
// Unit start and end: the LZW coders into the settings, then the registry.
void IEInitIOUnit();
void IEFinalizeIOUnit();
// The GIF entry is readable/writable exactly while a GIF LZW coder is set.
void IERefreshGIFCoders();

// The extensions of the imaging component's masks ("*.JPG;*.PNG;" gives
// "JPG;PNG;"), upper-cased.
std::string IEWICFileExtensions();

// First entry of the id; none for 0 or an unknown id.
TIEFileFormatInfo* IEGetFileFormatInfo(TIOFileTypeId FileType);
// By extension, with or without the dot, any case.
TIEFileFormatInfo* IEGetFileFormatInfoByExtension(std::string_view Ext);
std::int32_t IECountFormatExtensions(TIOFileTypeId FileType);
// Zero-based; empty past the end or for an unknown id.
std::string IEFormatExtensionAt(TIOFileTypeId FileType, std::int32_t Index);

TIOFileTypeId IEFileTypeFromExtension(std::string_view Ext);
TIOFileTypeId IEFileTypeFromFileName(std::string_view FileName);
// The format a file of this name is saved in. Without the imaging
// component: the format the name gives among the program's own, whatever
// types WICFileTypes hands the component.
enum class TIEImagingChoice { WithComponent, OwnFormatsOnly };
TIOFileTypeId IEFileTypeFromExtensionList(std::string_view FileName, bool WithVideo,
                                          TIEImagingChoice Imaging = TIEImagingChoice::WithComponent);
bool IEIsKnownFileFormat(std::string_view FileName, bool WithVideo);

// ---- detection

// From the bytes at the stream's position, which is restored. 0 when
// nothing matches; never raises.
TIOFileTypeId IEDetectStreamFormat(TIEStream& Stream);
// ExtensionUse: 0 content only, 1 the content must agree with the
// extension, 2 the extension decides when the content says nothing.
TIOFileTypeId IEDetectFileFormat(const std::string& FileName, std::int32_t ExtensionUse);
// Headers of camera RAW files that look like TIFF.
bool IETestRawMakerHeader(TIEStream& Stream);

// One step of content detection: the type it answers (0: whichever
// registered foreign format's own test says yes) and its place.
struct TIEDetectStep {
    std::int32_t Priority = 0;
    TIOFileTypeId FileType = 0;
    IESize MinSize = 0;  // asked only of streams longer than this; 0: of any
    bool FromRecord = false;
};
// The steps IEDetectStreamFormat takes, in the order it takes them: the
// built-in tests of formats without a record and the installed records
// with a DetectPriority, by priority (a built-in test first on a tie).
std::vector<TIEDetectStep> IEDetectionOrder();

// ---- frame counts

// Through the format's record; 1 for single-frame formats without one.
std::int32_t IEFileFrameCount(const std::string& FileName);

}  // namespace ie
