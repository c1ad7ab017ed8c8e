/*
 * Maintains the list of file formats that lives in the global settings and answers lookups by id,
 * extension or file name. Content detection is separate from that list: it merges a fixed table of
 * tests with the installed format records, sorts them by priority and takes the first non-zero
 * answer. The two meet in the step that asks the list's own TryFunctions, and in
 * IEDetectFileFormat, which weighs the detected type against the extension's entry. Lookups create
 * the list on demand, so no explicit initialisation has to come first. Entries are handed out as
 * raw pointers that stay owned by the list.
 */
#include "image/io/iefileformats.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <utility>

#include "image/buffer/iefiles.h"
#include "image/buffer/iesettings.h"
#include "image/buffer/iestreamposition.h"
#include "image/io/ieformatrecord.h"

namespace ie {

namespace {

// Used in two shapes: as masks for IEExtensionInList, and stripped to bare extensions for the
// registry entry, where "*.CRW;*.CR2" becomes "CRW;CR2".
constexpr const char* CameraRawMasks =
    "*.CRW;*.CR2;*.CR3;*.DNG;*.NEF;*.RAW;*.RAF;*.X3F;*.ORF;*.SRF;*.MRW;*.DCR;*.BAY;*.PEF;*.SR2;*.ARW;*.KDC;*.MEF;"
    "*.3FR;*.K25;*.ERF;*.CAM;*.CS1;*.DC2;*.DCS;*.FFF;*.MDC;*.MOS;*.NRW;*.PTX;*.PXN;*.RDC;*.RW2;*.RWL;*.IIQ;*.SRW";
constexpr const char* VideoMasks = "*.AVI;*.MPE;*.MPG;*.MPEG;*.WMV";

// Changes ASCII letters only and leaves other bytes as they are, whatever the locale.
std::string Upper(std::string_view s) {
    std::string r(s);
    for (char& c : r)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return r;
}

std::string Lower(std::string_view s) { return IEAnsiLowerCase(s); }

// Drops every character found in chars, not the sequence: with "*." both the stars and the dots
// go, while the semicolons stay as separators.
std::string RemoveAll(std::string_view s, std::string_view chars) {
    std::string r;
    for (char c : s)
        if (chars.find(c) == std::string_view::npos) r += c;
    return r;
}

// IEInitFileFormats stores an empty list before it registers anything. Its own registrations come
// back through here, and without that order they would start the initialisation again without end.
TIEFileFormatList& Formats() {
    auto& settings = IEGlobalSettings();
    if (settings.FileFormats() == nullptr) IEInitFileFormats();
    return *settings.FileFormats();
}


// The first n bytes at the position, zero-filled past what could be read.
template <std::size_t N>
std::array<std::uint8_t, N> Head(TIEStream& s) {
    // Keeps a test from moving the stream, so that several tests can run one after another from
    // the same place.
    TIEStreamPositionKeeper keep(s);
    std::array<std::uint8_t, N> b{};
    s.Read(b.data(), static_cast<IESize>(N));
    return b;
}

// The text of the first count bytes up to the first zero.
std::string TextUpToZero(const std::uint8_t* b, std::size_t count) {
    // The count bound matters because the bytes need not contain a zero: five non-zero bytes give
    // a text of five characters.
    std::size_t n = 0;
    while (n < count && b[n] != 0) ++n;
    return std::string(reinterpret_cast<const char*>(b), n);
}

bool IsAVIRiff(TIEStream& s) {
    const auto b = Head<12>(s);
    // Bytes 4 to 7 hold the RIFF size, which differs from file to file and is therefore not
    // compared.
    return std::memcmp(b.data(), "RIFF", 4) == 0 && std::memcmp(b.data() + 8, "AVI ", 4) == 0;
}

// The 12-byte frame the I/O object puts around an image in a stream.
bool FramedAs(TIEStream& s, std::string_view id) {
    const auto b = Head<12>(s);
    // Five bytes are taken for a four-letter id, so the byte after it must be zero: "JFIF"
    // followed by "X" reads as "JFIFX" and does not match.
    return TextUpToZero(b.data(), 5) == id;
}

TIOFileTypeId JFIFFrame(TIEStream& s) { return FramedAs(s, "JFIF") ? ftJPEG : 0; }
TIOFileTypeId TIFFFrame(TIEStream& s) { return FramedAs(s, "TIFF") ? ftTIFF : 0; }
TIOFileTypeId PCXFrame(TIEStream& s) { return FramedAs(s, "PCX2") ? ftPCX : 0; }

TIOFileTypeId GIF(TIEStream& s) {
    const auto b = Head<13>(s);
    // The version digits are not looked at, so "GIF87a" and "GIF89a" both pass.
    return b[0] == 'G' && b[1] == 'I' && b[2] == 'F' ? ftGIF : 0;
}

TIOFileTypeId PCXMark(TIEStream& s) {
    const auto b = Head<4>(s);
    // The fourth byte compared is the zero, which keeps this test apart from the "PCX2" frame.
    return std::memcmp(b.data(), "PCX\0", 4) == 0 ? ftPCX : 0;
}

TIOFileTypeId PCXHeader(TIEStream& s) {
    const auto b = Head<128>(s);
    // The PCX manufacturer byte and a version from 0 to 5. Only these two bytes decide, although
    // the step's minimum size asks for more than a whole 128-byte header.
    return b[0] == 0x0A && b[1] <= 5 ? ftPCX : 0;
}

TIOFileTypeId AVI(TIEStream& s) { return IsAVIRiff(s) ? ftAVI : 0; }

// The content tests of formats registered from outside, each from the
// same position.
TIOFileTypeId Foreign(TIEStream& s) {
    // A TryFunction may leave the stream anywhere, so the start is restored before and after each
    // one. Built-in entries carry IEPlaceholderTry, which says no, and are passed over.
    const IESize start = s.Position();
    for (const auto& f : Formats()) {
        if (f->TryFunction == nullptr) continue;
        s.Seek(start, soBeginning);
        const bool yes = f->TryFunction(s, f->FileType);
        s.Seek(start, soBeginning);
        if (yes) return f->FileType;
    }
    return 0;
}

// Tests of formats that have no record here: the frames of the I/O
// object's stream headers, the formats this program names but does not
// read, and the formats registered from outside. Their places interleave
// with the records' DetectPriority; the formats this program names but
// neither reads nor tests (DICOM, icons, Targa, the other pixmaps and
// vector files) have none. The codec library's own camera RAW test is not
// part of this program.
struct TBuiltinStep {
    std::int32_t Priority;
    TIOFileTypeId FileType;
    // Compared with the stream's size in DetectSteps; 0 switches that check off.
    IESize MinSize;
    TIOFileTypeId (*Test)(TIEStream&);
};
constexpr TBuiltinStep BuiltinSteps[] = {
    {100, ftJPEG, 12, &JFIFFrame},  //
    {200, ftGIF, 13, &GIF},         //
    {300, ftPCX, 12, &PCXFrame},    //
    {400, ftPCX, 4, &PCXMark},      //
    {600, ftPCX, 128, &PCXHeader},  //
    {700, ftTIFF, 12, &TIFFFrame},  //
    {1300, ftAVI, 0, &AVI},         //
    {1500, 0, 0, &Foreign},         //
};

// One step of either kind. Builtin is set for a table test; when it is null, Record holds a copy
// of the installed record, so the step does not depend on the record list staying unchanged.
struct TStep {
    TIEDetectStep Place;
    const TBuiltinStep* Builtin = nullptr;
    TIEFormatRecord Record;
};

// Built anew on each call, so a record installed or removed counts from the next detection on.
std::vector<TStep> Steps() {
    std::vector<TStep> steps;
    for (const TBuiltinStep& b : BuiltinSteps) steps.push_back({{b.Priority, b.FileType, b.MinSize, false}, &b, {}});
    // A record with priority 0 stays out of detection but remains installed for use by type.
    for (const TIEFormatRecord& r : IEInstalledFormats())
        if (r.DetectPriority > 0) steps.push_back({{r.DetectPriority, r.FileType, r.DetectMinSize, true}, nullptr, r});
    // The sort has to be stable: the table tests were pushed first and the records in installation
    // order, and that order settles equal priorities.
    std::stable_sort(steps.begin(), steps.end(),
                     [](const TStep& a, const TStep& b) { return a.Place.Priority < b.Place.Priority; });
    return steps;
}

TIOFileTypeId Ask(const TStep& step, TIEStream& s) {
    if (step.Builtin) return step.Builtin->Test(s);
    const TIEFormatRecord& r = step.Record;
    // Detect replaces IsFormat entirely. When it answers 0 the record is passed over, even if
    // IsFormat would have said yes.
    if (r.Detect) return r.Detect(s, r.FileType);
    return r.IsFormat != nullptr && r.IsFormat(s, r.FileType) ? r.FileType : 0;
}

TIOFileTypeId DetectSteps(TIEStream& s, IESize size) {
    for (const TStep& step : Steps()) {
        // The size must exceed the minimum: with MinSize 12, a stream of 12 bytes skips the step
        // and one of 13 is asked.
        if (step.Place.MinSize > 0 && size <= step.Place.MinSize) continue;
        if (const TIOFileTypeId id = Ask(step, s)) return id;
    }
    return 0;
}

// A null read or write function is how an entry says the format cannot be read or written;
// IEIsKnownFileFormat relies on this for reading.
void AddFormat(TIOFileTypeId id, const char* name, std::string extensions, std::uint16_t page, bool readable,
               bool writable) {
    IERegisterFileFormat(std::make_unique<TIEFileFormatInfo>(
        TIEFileFormatInfo{id, name, std::move(extensions), true, page, readable ? &IEPlaceholderRead : nullptr,
                          writable ? &IEPlaceholderWrite : nullptr, &IEPlaceholderTry}));
}

}  // namespace

void IEPlaceholderRead(TIEStream&, TIEBitmap*, TIOParams&, TProgressRec&, bool) {}
void IEPlaceholderWrite(TIEStream&, TIEBitmap*, TIOParams&, TProgressRec&) {}
bool IEPlaceholderTry(TIEStream&, std::int32_t) { return false; }

// ---- registry

void IEInitFileFormats() {
    // Replaces the whole list. Entries registered from outside are gone afterwards, and pointers
    // obtained earlier from the lookups must no longer be used.
    IEGlobalSettings().SetFileFormats(std::make_unique<TIEFileFormatList>());
    const auto wicAvailable = IEGlobalSettings().WICAvailableFunc();
    // The formats below that depend on the Windows imaging component are registered only if the
    // availability function is set and says yes at this moment; a later change needs another
    // initialisation.
    const bool wic = wicAvailable != nullptr && wicAvailable();
    AddFormat(ftTIFF, "TIFF Image", "TIFF;TIF;FAX;G3N;G3F;XIF", ppTIFF, true, true);
    AddFormat(ftGIF, "GIF Image", "GIF", ppGIF, true, true);
    AddFormat(ftJPEG, "JPEG Image", "JPEG;JPG;JPE;JIF;JFIF", ppJPEG, true, true);
    AddFormat(ftPCX, "PaintBrush", "PCX", ppPCX, true, true);
    AddFormat(ftBMP, "Windows Bitmap", "BMP;DIB;RLE", ppBMP, true, true);
    // Without extensions this entry can be found by id but not through a file name.
    AddFormat(ftBMPRAW, "Raw Bitmap", "", 0, true, true);
    AddFormat(ftICO, "Windows Icon", "ICO", 0, true, true);
    AddFormat(ftCUR, "Windows Cursor", "CUR", 0, true, false);
    AddFormat(ftPNG, "Portable Network Graphics", "PNG", ppPNG, true, true);
    AddFormat(ftDICOM, "DICOM Medical Image", "DICOM;DCM;DIC;V2", 0, true, true);
    AddFormat(ftWMF, "Windows Metafile", "WMF", 0, true, false);
    AddFormat(ftEMF, "Enhanced Metafile", "EMF", 0, true, false);
    AddFormat(ftTGA, "Targa Image", "TARGA;TGA;VDA;ICB;VST;PIX", ppTGA, true, true);
    AddFormat(ftPXM, "Portable Pixmap", "PXM;PPM;PGM;PBM", 0, true, true);
    AddFormat(ftWBMP, "Wireless Bitmap", "WBMP", 0, true, true);
    AddFormat(ftJP2, "JPEG2000", "JP2", ppJ2000, true, true);
    AddFormat(ftJ2K, "JPEG2000 Code Stream", "J2K;JPC;J2C", ppJ2000, true, true);
    // Write-only, as are PDF and SVG below: the lookups find them, but IEIsKnownFileFormat answers
    // false.
    AddFormat(ftPS, "PostScript", "PS;EPS", 0, false, true);
    AddFormat(ftPDF, "Adobe PDF", "PDF", 0, false, true);
    AddFormat(ftDCX, "Multipage PCX", "DCX", 0, true, true);
    AddFormat(ftRAW, "Camera Raw Image", RemoveAll(CameraRawMasks, "*."), 0, true, false);
    AddFormat(ftPSD, "Photoshop PSD", "PSD;PSB", 0, true, true);
    AddFormat(ftIEV, "Vector Objects File", "IEV", 0, true, true);
    AddFormat(ftALL, "Vector Advanced File", "ALL", 0, true, true);
    AddFormat(ftIEN, "DirozIz Layers", "IEN;DIROZIZ;LYR", 0, true, true);
    if (wic) AddFormat(ftHDP, "Microsoft HD Photo", "WDP;HDP;JXR", 0, true, true);
    AddFormat(ftSVG, "Scalable Vector Graphics", "SVG", 0, false, true);
    if (wic) {
        AddFormat(ftDDS, "DirectDraw Surface", "DDS", 0, true, true);
        AddFormat(ftHEIF, "High Efficiency Image File", "HEIC;HEIF;HEICS;AVCS;HEIFS", 0, true, false);
        AddFormat(ftWEBP, "WebP", "WEBP", 0, true, false);
        // The extensions start empty because IEGetFileFormatInfo fills them from the settings at
        // each lookup.
        AddFormat(ftWICOther, "Other Windows Images", "", 0, true, false);
    }
}

void IEFreeFileFormats() { IEGlobalSettings().SetFileFormats(nullptr); }

// A null Info is ignored. Duplicate ids are accepted, but lookups stop at the first entry, so a
// later one stays hidden behind it; only its TryFunction is still asked during detection.
void IERegisterFileFormat(std::unique_ptr<TIEFileFormatInfo> Info) {
    if (Info) Formats().push_back(std::move(Info));
}

// Removes the first entry of the id, after which a duplicate registered later becomes visible. The
// return must follow the erase, since the iterator is no longer valid.
void IEUnregisterFileFormat(TIOFileTypeId FileType) {
    auto& list = Formats();
    for (auto it = list.begin(); it != list.end(); ++it)
        if ((*it)->FileType == FileType) {
            list.erase(it);
            return;
        }
}

void IEInitIOUnit() {
    // The TIFF LZW coders are the settings' own defaults; the GIF coders
    // stay empty because GIF is not coded here.
    IEInitFileFormats();
}

void IEFinalizeIOUnit() { IEFreeFileFormats(); }

// Reading follows the decompressor and writing the compressor, each on its own. The entry changes
// only when this runs, so call it after setting or clearing either coder.
void IERefreshGIFCoders() {
    TIEFileFormatInfo* gif = IEGetFileFormatInfo(ftGIF);
    if (gif == nullptr) return;
    const auto& s = IEGlobalSettings();
    gif->ReadFunction = s.DefGIF_LZWDECOMPFUNC() ? &IEPlaceholderRead : nullptr;
    gif->WriteFunction = s.DefGIF_LZWCOMPFUNC() ? &IEPlaceholderWrite : nullptr;
}

std::string IEWICFileExtensions() { return Upper(RemoveAll(IEGlobalSettings().WICFileTypes(), "*.")); }

// The pointer is good until the entry is unregistered or the list is rebuilt or freed; registering
// more formats does not move the entry itself.
TIEFileFormatInfo* IEGetFileFormatInfo(TIOFileTypeId FileType) {
    if (FileType == 0) return nullptr;
    for (const auto& f : Formats())
        if (f->FileType == FileType) {
            // Taken from the settings each time, so a change of WICFileTypes shows at the next
            // lookup.
            if (FileType == ftWICOther) f->Extensions = IEWICFileExtensions();
            return f.get();
        }
    return nullptr;
}

TIEFileFormatInfo* IEGetFileFormatInfoByExtension(std::string_view Ext) {
    std::string ext = Lower(Ext);
    if (!ext.empty() && ext[0] == '.') ext.erase(0, 1);
    // The added ";" closes the last mask too. With "*.JPG;*.PNG", the extension "png" is sought as
    // ".PNG;" and found, while "pn" becomes ".PN;" and is not.
    const std::string wic = Upper(IEGlobalSettings().WICFileTypes()) + ";";
    // The component's masks come before the registered extensions. An extension listed there gives
    // the ftWICOther entry, or null if that entry is not registered; the list below is not
    // searched then.
    if (wic.find(Upper("." + ext + ";")) != std::string::npos) return IEGetFileFormatInfo(ftWICOther);
    for (const auto& f : Formats()) {
        const std::int32_t n = IECountFormatExtensions(f->FileType);
        for (std::int32_t i = 0; i < n; ++i)
            if (Lower(IEFormatExtensionAt(f->FileType, i)) == ext) {
                if (f->FileType == ftWICOther) f->Extensions = IEWICFileExtensions();
                return f.get();
            }
    }
    return nullptr;
}

namespace {

// The ";"-separated pieces; a trailing ";" adds no empty piece.
std::vector<std::string> SplitExtensions(const std::string& text) {
    std::vector<std::string> r;
    std::size_t start = 0;
    // For "TIFF;TIF" the first pass takes 0 to 4 and moves start to 5, and the second takes the
    // rest and stops. Two semicolons in a row do give an empty piece between them.
    while (start < text.size()) {
        const std::size_t semi = text.find(';', start);
        const std::size_t end = semi == std::string::npos ? text.size() : semi;
        r.emplace_back(text.substr(start, end - start));
        if (semi == std::string::npos) break;
        start = semi + 1;
    }
    return r;
}

}  // namespace

std::int32_t IECountFormatExtensions(TIOFileTypeId FileType) {
    const TIEFileFormatInfo* f = IEGetFileFormatInfo(FileType);
    return f ? static_cast<std::int32_t>(SplitExtensions(f->Extensions).size()) : 0;
}

// Splits the text again on each call. A negative index gives an empty string, like one past the
// end.
std::string IEFormatExtensionAt(TIOFileTypeId FileType, std::int32_t Index) {
    const TIEFileFormatInfo* f = IEGetFileFormatInfo(FileType);
    if (f == nullptr || Index < 0) return {};
    const auto parts = SplitExtensions(f->Extensions);
    return static_cast<std::size_t>(Index) < parts.size() ? parts[static_cast<std::size_t>(Index)] : std::string();
}

TIOFileTypeId IEFileTypeFromExtension(std::string_view Ext) {
    const std::string ext = Lower(Ext);
    if (const TIEFileFormatInfo* f = IEGetFileFormatInfoByExtension(ext)) return f->FileType;
    // MPEG and WMV have no built-in entry, so masks decide. AVI is not covered here and gives 0
    // unless the registry or the component's masks claim it.
    if (IEExtensionInList(ext, "*.MPE;*.MPG;*.MPEG")) return ftMPEG;
    if (IEExtensionInList(ext, "*.WMV")) return ftWMV;
    return 0;
}

TIOFileTypeId IEFileTypeFromFileName(std::string_view FileName) {
    return IEFileTypeFromExtension(IEExtractFileExt(FileName, true));
}

// Works from a fixed table rather than the registry, and the first match wins. If WICFileTypes
// contains "*.JPG", "a.jpg" gives ftWICOther, but ftJPEG with OwnFormatsOnly. The extensions here
// and in IEInitFileFormats are separate lists, so a new one has to be added to both.
TIOFileTypeId IEFileTypeFromExtensionList(std::string_view FileName, bool WithVideo, TIEImagingChoice Imaging) {
    const std::string ext = IEExtractFileExt(FileName, true);
    if (ext.empty()) return 0;
    const std::pair<std::string, TIOFileTypeId> lists[] = {
        {Imaging == TIEImagingChoice::WithComponent ? IEGlobalSettings().WICFileTypes() : std::string(), ftWICOther},
        {"*.JPG;*.JPEG;*.JPE;*.JIF;*.JFIF", ftJPEG},
        {"*.JP2", ftJP2},
        {"*.J2K;*.JPC;*.J2C", ftJ2K},
        {"*.PCX", ftPCX},
        {"*.DCX", ftDCX},
        {"*.GIF", ftGIF},
        {"*.TIF;*.TIFF;*.FAX;*.G3F;*.G3N", ftTIFF},
        {"*.PNG", ftPNG},
        {"*.BMP;*.DIB;*.RLE", ftBMP},
        {"*.TGA;*.TARGA;*.VDA;*.ICB;*.VST;*.WIN", ftTGA},
        {"*.PXM;*.PBM;*.PGM;*.PPM", ftPXM},
        {"*.ICO", ftICO},
        {"*.WBMP", ftWBMP},
        {"*.PS;*.EPS", ftPS},
        {"*.PDF;*.PDFA;*.EPDF", ftPDF},
        {"*.PSD;*.PSB", ftPSD},
        {"*.WDP;*.JXR;*.HDP", ftHDP},
        {"*.DDS", ftDDS},
        {"*.HEIC;*.HEIF;*.HEICS;*.AVCS;*.HEIFS", ftHEIF},
        {"*.WEBP", ftWEBP},
        {"*.DCM;*.DIC;*.DICOM;*.V2", ftDICOM},
        {"*.ALL", ftALL},
        {"*.IEN;*.DIROZIZ;*.LYR", ftIEN},
        {"*.CUR", ftCUR},
        {"*.EMF", ftEMF},
        {"*.WMF", ftWMF},
        {"*.IEV", ftIEV},
        {"*.SVG", ftSVG},
        {CameraRawMasks, ftRAW},
        {"*.AVI", ftAVI},
    };
    for (const auto& [masks, id] : lists) {
        // PDF is the one type here that also needs a registry entry; unregistering it removes it
        // as a choice for saving.
        if (id == ftPDF && IEGetFileFormatInfo(ftPDF) == nullptr) continue;
        if (id == ftAVI && !WithVideo) continue;
        if (IEExtensionInList(ext, masks)) return id;
    }
    return 0;
}

bool IEIsKnownFileFormat(std::string_view FileName, bool WithVideo) {
    const std::string ext = IEExtractFileExt(FileName, true);
    // For video extensions the caller's flag is the whole answer, and the registry is not
    // consulted.
    if (IEExtensionInList(ext, VideoMasks)) return WithVideo;
    const TIEFileFormatInfo* f = IEGetFileFormatInfoByExtension(ext);
    return f != nullptr && f->ReadFunction != nullptr;
}

// ---- detection

std::vector<TIEDetectStep> IEDetectionOrder() {
    std::vector<TIEDetectStep> order;
    for (const TStep& step : Steps()) order.push_back(step.Place);
    return order;
}

// Looks for the marks of several camera makers in the first 16 bytes. A plain little-endian TIFF
// starts "II*" and a zero, so its text ends after three characters and fails the four-character
// checks.
bool IETestRawMakerHeader(TIEStream& Stream) {
    if (Stream.Size() <= 16) return false;
    const auto h = Head<16>(Stream);
    const std::string t = TextUpToZero(h.data(), 16);
    // Set for either byte-order mark, "II" or "MM", despite its name.
    const bool intel = t.starts_with("II") || t.starts_with("MM");
    if (intel && t.size() >= 4) {
        // Views into t itself. Calling substr on the string would create a temporary and leave id
        // pointing at freed text.
        const std::string_view id = std::string_view(t).substr(2, 2);
        if (id == "RO" || id == "OR" || id == "RS") return true;
    }
    if (t.starts_with("FUJIFILM")) return true;
    if (t.size() >= 4 && t.compare(1, 3, "MRM") == 0) return true;
    // Reads the raw bytes because the text has usually ended at a zero before offset 8, as in a
    // CR2 file with "II*", a zero, a four-byte offset and then "CR".
    if (intel && h[8] == 'C' && h[9] == 'R') return true;
    // Matches "HEAPCCDR" at offset 6 by four of its letters: H at 6, then C, D and R at 11 to 13.
    return intel && h[6] == 'H' && h[11] == 'C' && h[12] == 'D' && h[13] == 'R';
}

TIOFileTypeId IEDetectStreamFormat(TIEStream& Stream) {
    try {
        // Created inside the try, so a stream that fails to tell its position also ends in 0, and
        // the position is put back when a test throws.
        TIEStreamPositionKeeper keep(Stream);
        return DetectSteps(Stream, Stream.Size());
    } catch (const std::exception&) {
        // Bytes that cannot be read are of no type: detection answers 0.
        return 0;
    }
}

// If "a.png" holds bytes detected as JPEG and the name maps to the PNG entry, ExtensionUse 0 and 2
// answer ftJPEG and 1 answers 0. If the bytes are not recognised, 0 and 1 answer 0 and 2 answers
// ftPNG.
TIOFileTypeId IEDetectFileFormat(const std::string& FileName, std::int32_t ExtensionUse) {
    if (FileName.empty() || !IEFileExists(FileName)) return 0;
    TIOFileTypeId content = 0;
    try {
        TIEWideFileStream file(FileName, fmOpenRead | fmShareDenyWrite);
        content = IEDetectStreamFormat(file);
    } catch (const std::exception&) {
        // A file that cannot be opened has no content type; the extension
        // may still decide below, and the load reports the open failure.
        content = 0;
    }
    const TIEFileFormatInfo* entry = IEGetFileFormatInfoByExtension(IEExtractFileExt(FileName, true));
    // Many camera RAW files are built as TIFF, so a RAW extension overrides a TIFF answer in every
    // mode, but an answer of the imaging component only when the extension may count.
    if (entry && entry->FileType == ftRAW && (content == ftTIFF || (content == ftWICOther && ExtensionUse != 0)))
        return ftRAW;
    // For a format registered from outside the extension decides, whatever the content test said
    // and in every mode.
    if (entry && !entry->InternalFormat) return entry->FileType;
    if (ExtensionUse == 1 && content != 0) {
        if (entry) {
            // Icon and cursor contents leave the choice to the extension, so a ".cur" file
            // detected as an icon is answered as ftCUR.
            if (content == ftICO || content == ftCUR || content == entry->FileType) return entry->FileType;
            return 0;
        }
        // AVI has no built-in entry to compare with, so its extension is checked by name.
        return content == ftAVI && IEExtractFileExt(FileName, true) == ".avi" ? content : 0;
    }
    if (ExtensionUse == 2 && content == 0 && entry) return entry->FileType;
    return content;
}

// ---- frame counts

std::int32_t IEFileFrameCount(const std::string& FileName) {
    // Mode 2 lets the extension name the type when the bytes say nothing. A missing file gives 0
    // and therefore no frames.
    const TIOFileTypeId id = IEDetectFileFormat(FileName, 2);
    if (const TIEFormatRecord* r = IEFormatRecord(id); r && r->FrameCount) return r->FrameCount(FileName, id);
    switch (id) {
        // Multi-frame formats and media files this program does not read,
        // and multi-frame formats whose reader is not installed.
        case 0:
        case ftAVI:
        case ftGIF:
        case ftICO:
        case ftDCX:
        case ftDICOM:
        case ftPDF:
        case ftTIFF:
        case ftHDP:
        case ftDDS:
        case ftHEIF:
        case ftWEBP:
        case ftWICOther: return 0;
        default: return 1;
    }
}

}  // namespace ie
