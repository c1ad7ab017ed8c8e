// TIFF directories: any bytes, read as a TIFF file, must walk, load and
// answer every query without reading outside the data or allocating more
// than the data can justify; a maker note found in it must parse, write
// back and relocate; relocating the directory must stay inside the copy.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "image/buffer/iestream.h"
#include "image/io/ietagshandler.h"
#include "image/io/ietiffifd.h"
#include "image/engine/ieengine.h"

using namespace ie;

namespace {

// Asks for each tag in every form, whatever type it is stored as, so mismatched types are
// exercised too. Only the first 64 entries are queried, which bounds the time spent on a directory
// that claims thousands.
void QueryAll(TIETIFFIFDReader& r) {
    std::vector<std::int64_t> ar;
    for (std::int32_t i = 0; i < r.NumTags && i < 64; ++i) {
        const std::uint16_t tag = r.Entries()[static_cast<std::size_t>(i)].IdTag;
        r.GetItem(i, 0);
        // The last item is one below the count, so an entry with a count of 0 is asked for index
        // -1.
        r.GetItem(i, r.GetDataNum(i) - 1);
        r.ReadInteger(tag, 1, 0);
        r.ReadRational(tag, 0, 0);
        r.ReadURational(tag, 0, 0);
        // The returned count must equal the number of values delivered, and likewise the reported
        // size must match the raw data below.
        if (r.ReadArrayIntegers(ar, tag) != static_cast<std::int32_t>(ar.size())) std::abort();
        std::int64_t size = 0;
        if (r.ReadRawData(tag, size).size() != static_cast<std::size_t>(size)) std::abort();
        r.ReadString(tag, true);
        r.ReadWideString(tag);
    }
}

}  // namespace

// The engine starts as a program's does: formats and pixel conversion.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    ie::IEStartEngine();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    TIEMemStream s(data, static_cast<IESize>(size));
    for (std::int32_t page = 0; page < 3; ++page) {
        // Every page starts again from the beginning, because the previous round left the stream
        // at an arbitrary position.
        s.Seek(0, soBeginning);
        auto tags = TIETIFTagsReader::CreateFromStream(s, page);
        if (tags->ImageCount() < 0) std::abort();
        QueryAll(tags->IFD());
        for (std::uint16_t t : {IETIFFTAG_EXIFIFD, IETIFFTAG_GPSIFD}) {
            auto sub = TIETIFTagsReader::CreateFromIFD(*tags, t);
            QueryAll(sub->IFD());
            // The interoperability directory is looked up under both the EXIF and the GPS
            // directory, and is queried even if the tag is absent.
            auto interop = TIETIFTagsReader::CreateFromIFD(*sub, IETIFFTAG_INTEROPIFD);
            QueryAll(interop->IFD());
            const std::int32_t note = sub->IFD().FindTAG(IETIFFTAG_MAKERNOTE);
            if (note < 0 || !sub->IFD().IsOutOfLine(note)) continue;
            const std::int64_t pos = sub->IFD().GetDataPos(note);
            const std::int64_t len = sub->IFD().GetDataNum(note);
            // Comparing with size - pos avoids a sum that could overflow. For 100 bytes and
            // position 90, a length of 10 passes and 11 is skipped.
            if (pos < 0 || len <= 0 || pos > static_cast<std::int64_t>(size) ||
                len > static_cast<std::int64_t>(size) - pos)
                continue;
            s.Seek(pos, soBeginning);
            TIETagsHandler h;
            // The last argument follows the parity of the input's length, so both settings occur
            // without spending a byte on them.
            h.ReadFromStream(s, static_cast<std::int32_t>(len), tags->IFD().LittleEndian, 0, size & 1);
            for (std::int32_t i = 0; i < h.IFD().NumTags; ++i) h.GetDataType(i);
            TIETagsHandler copy;
            copy.Assign(h);
            TIEMemoryStream out;
            // The handler is written from an assigned copy, which tests the assignment too. The
            // relocation that follows needs the bytes written here.
            if (copy.WriteToStream(out, 0) > TIETagsHandler::MaxWrittenLength) std::abort();
            TIETagsHandlerRelocator(out, 0, 12345, true).Relocate();
        }
        if (page == 0 && tags->IFD().HasIFD()) {
            TIEMemoryStream copy;
            copy.WriteBuffer(data, static_cast<IESize>(size));
            // Relocation reads from and writes to this same stream. It may change bytes in place,
            // but the size has to stay the same.
            const IESize before = copy.Size();
            IETIFFRelocateIFD(copy, static_cast<IESize>(tags->IFD().LoadedOffset()), 1000, copy,
                              tags->IFD().LittleEndian, tags->IFD().IsBigTIFF);
            if (copy.Size() != before) std::abort();
        }
    }
    return 0;
}
