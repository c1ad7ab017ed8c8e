/*
 * Keeps one process-wide list of format records and offers helpers for the code that loads and
 * saves formats. Installers fill the list; detection takes a copy of it, while lookups by type
 * return a pointer into it. The stream header helpers work as a pair around a save: reserve the
 * space, write the image, then go back and fill in the length.
 */
#include "image/io/ieformatrecord.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <vector>

#include "image/buffer/iebitmap.h"
#include "image/buffer/iestream.h"
#include "image/io/iedirozizio.h"

namespace ie {

namespace {

// Filled where the engine starts, read afterwards; a handful of entries, so
// a list searched in order is all it needs.
std::vector<TIEFormatRecord>& Records() {
    static std::vector<TIEFormatRecord> records;
    return records;
}

}  // namespace

// Type 0 is ignored because it means no format. A replacement keeps its predecessor's place, and
// with it the order among records of equal priority.
void IEInstallFormat(const TIEFormatRecord& Record) {
    if (Record.FileType == 0) return;
    auto& list = Records();
    for (TIEFormatRecord& r : list)
        if (r.FileType == Record.FileType) {
            r = Record;
            return;
        }
    list.push_back(Record);
}

void IEUninstallFormat(TIOFileTypeId FileType) {
    auto& list = Records();
    std::erase_if(list, [FileType](const TIEFormatRecord& r) { return r.FileType == FileType; });
}

// Points into the list, so installing or uninstalling a format can invalidate it; do not keep it
// across such calls.
const TIEFormatRecord* IEFormatRecord(TIOFileTypeId FileType) {
    if (FileType == 0) return nullptr;
    for (const TIEFormatRecord& r : Records())
        if (r.FileType == FileType) return &r;
    return nullptr;
}

bool IEIsFormat(TIEStream& Stream, TIOFileTypeId FileType) {
    const TIEFormatRecord* r = IEFormatRecord(FileType);
    return r != nullptr && r->IsFormat != nullptr && r->IsFormat(Stream, FileType);
}

std::vector<TIEFormatRecord> IEInstalledFormats() { return Records(); }

TIEStreamHeader IEReadStreamHeader(TIEStream& Stream) {
    std::uint8_t b[IEStreamHeaderSize] = {};
    Stream.Read(b, IEStreamHeaderSize);
    TIEStreamHeader h;
    std::size_t n = 0;
    while (n < 5 && b[n] != 0) ++n;
    h.Id.assign(reinterpret_cast<const char*>(b), n);
    // Widened to unsigned before shifting so that a high top byte does not overflow a signed int.
    // The bytes 10 01 00 00 (hex) give 272.
    h.Length = static_cast<std::int32_t>(std::uint32_t{b[8]} | std::uint32_t{b[9]} << 8 |
                                         std::uint32_t{b[10]} << 16 | std::uint32_t{b[11]} << 24);
    return h;
}

IESize IEReserveStreamHeader(TIEStream& Stream) {
    const IESize start = Stream.Position();
    const std::uint8_t zeros[IEStreamHeaderSize] = {};
    Stream.WriteBuffer(zeros, IEStreamHeaderSize);
    return start;
}

void IEWriteStreamHeader(TIEStream& Stream, IESize Start, const char Id[4]) {
    const IESize end = Stream.Position();
    Stream.Seek(Start, soBeginning);
    std::uint8_t h[IEStreamHeaderSize] = {};
    std::memcpy(h, Id, 4);
    // The header itself is not counted: Start 100 and end 612 give 500, stored as F4 01 00 00
    // (hex).
    const auto length = static_cast<std::uint32_t>(end - Start - IEStreamHeaderSize);
    for (int i = 0; i < 4; ++i) h[8 + i] = static_cast<std::uint8_t>(length >> (8 * i));
    Stream.WriteBuffer(h, IEStreamHeaderSize);
    Stream.Seek(end, soBeginning);
}

// Remembers how many exceptions are already in flight, so a guard created during unwinding can
// still recognise a normal exit from its own scope.
TIEFinishWork::TIEFinishWork(TDirozIzIO& IO) noexcept : fIO(IO), fExceptions(std::uncaught_exceptions()) {}

TIEFinishWork::~TIEFinishWork() noexcept(false) {
    // An unchanged count means no new exception is leaving the scope, so an error from finishing
    // may reach the caller.
    if (std::uncaught_exceptions() == fExceptions) {
        fIO.DoFinishWork();
        return;
    }
    try {
        fIO.DoFinishWork();
    } catch (const std::exception&) {
        // Dropped on purpose: a second exception during unwinding would end
        // the program, and the first one names the real failure.
    }
}

void IEFillAlphaFrom(TDirozIzIO& IO, std::unique_ptr<TIEBitmap>& Mask) {
    if (!Mask) return;
    TIEBitmap* image = IO.IEBitmap();
    if (image && !IO.Aborting() && Mask->Width() == image->Width() && Mask->Height() == image->Height())
        image->ReplaceAlphaChannel(std::move(Mask));
    // After a hand-over the pointer is already empty; otherwise this frees a mask that did not fit
    // or whose load was aborted.
    Mask.reset();
}

}  // namespace ie
