// The format registry: its entries, the lookups by id, extension and name,
// the save lists, and content detection over small byte fixtures.
#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "image/buffer/iestream.h"
#include "image/formats/bridges/iecodecservices.h"
#include "image/io/iefileformats.h"
#include "image/formats/tiff/ietiffcontent.h"
#include "image/formats/tiff/ietiffformat.h"
#include "tests/io/io_test_env.h"
#include "tests/support/minitiff.h"

using namespace ie;
using folio::test::TCodecPresence;
using folio::test::TinyTiff;

namespace {

// Looks at the bytes from position 0 with whatever codec switches and registry are in force at the
// call, so ExpectDetected sets a TCodecPresence before each use.
TIOFileTypeId Detect(const std::vector<std::uint8_t>& bytes) {
    TIEMemStream s(bytes.data(), static_cast<IESize>(bytes.size()));
    return IEDetectStreamFormat(s);
}

// padTo is the total length wanted, not the number of zeros to add: six values with padTo 40 give
// those six and 34 zeros. The default of 0 keeps just the values given.
std::vector<std::uint8_t> Bytes(std::initializer_list<int> v, std::size_t padTo = 0) {
    std::vector<std::uint8_t> b;
    for (int x : v) b.push_back(static_cast<std::uint8_t>(x));
    // The guard keeps resize from shortening the list; with the default padTo of 0 a bare resize
    // would empty it.
    if (b.size() < padTo) b.resize(padTo, 0);
    return b;
}

// Copies up to the first zero byte of t and fills the rest with zeros. A literal with a zero
// inside therefore gives just the part before it: the JFIF text with length 20 becomes four
// letters and sixteen zeros.
std::vector<std::uint8_t> Text(const char* t, std::size_t padTo) {
    std::vector<std::uint8_t> b(t, t + std::strlen(t));
    // The larger of the two lengths is used, so a text longer than padTo is kept whole.
    b.resize(std::max(b.size(), padTo), 0);
    return b;
}

// A plain baseline page: width, height, photometric, one strip.
const std::vector<folio::test::TinyEntry> kPage = {{256, 3, 1, 5}, {257, 3, 1, 4}, {262, 3, 1, 1}};

// Makes the baseline page with one tag more. The default lead has three characters, and its
// closing zero serves as the fourth byte, which completes the little-endian TIFF mark 49 49 2A 00.
std::vector<std::uint8_t> WithEntry(folio::test::TinyEntry extra, const char* lead = "II*") {
    auto e = kPage;
    e.push_back(extra);
    // TIFF wants directory entries in rising tag order, and the new one was put at the end.
    // Sorting lets a caller pass any tag, below 256 as well as above 262.
    std::sort(e.begin(), e.end(), [](auto& a, auto& b) { return a.tag < b.tag; });
    return TinyTiff(e, lead);
}

}  // namespace

// The expected numbers are the entries' ids in registry order. With the imaging component present
// 29, 32, 33, 34 and 99 come in, and 29 stands between 26 and 31, so the rows have fixed places
// and are not simply added at the end.
TEST(FileFormatRegistry, EntriesInOrderWithTheImagingComponentRowsOnlyWhenItIsPresent) {
    // Reads the registry afresh on each call, so the same lambda serves before and after the
    // rebuild that a TCodecPresence does.
    const auto ids = [] {
        std::vector<TIOFileTypeId> r;
        for (const auto& f : *IEGlobalSettings().FileFormats()) r.push_back(f->FileType);
        return r;
    };
    {
        // The block ends this object, and with it resets the settings, before the next presence is
        // set up.
        TCodecPresence none(false, false);
        EXPECT_EQ(ids(), (std::vector<TIOFileTypeId>{1,  2,  3,  4,  5,  21, 6,  7,  8,  28, 9,  10,
                                                      11, 12, 16, 13, 14, 17, 18, 19, 20, 24, 25, 27, 26, 31}));
    }
    TCodecPresence wic(false, true);
    EXPECT_EQ(ids(), (std::vector<TIOFileTypeId>{1,  2,  3,  4,  5,  21, 6,  7,  8,  28, 9,  10, 11, 12, 16, 13,
                                                  14, 17, 18, 19, 20, 24, 25, 27, 26, 29, 31, 32, 33, 34, 99}));

    const TIEFileFormatInfo* raw = IEGetFileFormatInfo(ftRAW);
    ASSERT_NE(raw, nullptr);
    EXPECT_EQ(raw->FullName, "Camera Raw Image");
    EXPECT_TRUE(raw->Extensions.starts_with("CRW;CR2;CR3;DNG;NEF;"));
    EXPECT_EQ(IECountFormatExtensions(ftRAW), 36);
    // Positions count from 0, so 35 is the last of the 36 extensions. One past the end gives an
    // empty text instead of failing.
    EXPECT_EQ(IEFormatExtensionAt(ftRAW, 35), "SRW");
    EXPECT_EQ(IEFormatExtensionAt(ftRAW, 36), "");
    EXPECT_EQ(IEGetFileFormatInfo(ftTIFF)->SuitableExtension(), "tiff");
    // PDF and PostScript are written only; the cursor is read only.
    EXPECT_EQ(IEGetFileFormatInfo(ftPDF)->ReadFunction, nullptr);
    EXPECT_NE(IEGetFileFormatInfo(ftPDF)->WriteFunction, nullptr);
    EXPECT_EQ(IEGetFileFormatInfo(ftCUR)->WriteFunction, nullptr);
    // 0 is what the lookups answer for an unknown type, and 30 is in neither id list above; both
    // must give null.
    EXPECT_EQ(IEGetFileFormatInfo(0), nullptr);
    EXPECT_EQ(IEGetFileFormatInfo(30), nullptr);
}

// With the component alone present, its entry takes the JPEG and PNG extensions. The closing
// semicolon of the list does not count as a seventh extension.
TEST(FileFormatRegistry, ImagingComponentEntryFollowsItsMasks) {
    TCodecPresence wicOnly(false, true);
    EXPECT_EQ(IEGetFileFormatInfo(ftWICOther)->Extensions, "JPG;JPEG;JPE;JIF;JFIF;PNG;");
    EXPECT_EQ(IECountFormatExtensions(ftWICOther), 6);
    // Only the switch is changed, with no call to IEInitFileFormats here, and the next lookup
    // already shows the entry with no extensions left: the codec library now has JPEG and PNG.
    IEGlobalSettings().SetCodecLibAvailableFunc(&folio::test::Yes);
    EXPECT_EQ(IEGetFileFormatInfo(ftWICOther)->Extensions, "");
    // Masks set by hand take the place of the computed list. The mask is cut down to its bare
    // extension in capitals, so "*.tga;" is found as TGA, and file names then lead to this entry.
    IEGlobalSettings().SetWICFileTypes("*.tga;");
    EXPECT_EQ(IEFormatExtensionAt(ftWICOther, 0), "TGA");
    EXPECT_EQ(IEFileTypeFromFileName("x.TGA"), ftWICOther);
}

TEST(FileFormatRegistry, RegisterAndUnregisterForeignFormats) {
    TCodecPresence none(false, false);
    // Counted after the presence object has rebuilt the registry, so the number does not depend on
    // tests that ran earlier.
    const auto before = IEGlobalSettings().FileFormatCount();
    IERegisterFileFormat(std::make_unique<TIEFileFormatInfo>(
        TIEFileFormatInfo{5000, "Test", "TST;TS2", false, 0, &IEPlaceholderRead, nullptr, nullptr}));
    // The entry was registered with "TST;TS2"; a leading dot, small letters and the second place
    // in the list must all still find it.
    EXPECT_EQ(IEFileTypeFromExtension(".ts2"), 5000);
    EXPECT_TRUE(IEIsKnownFileFormat("a.tst", false));
    // Removing the entry has to bring back the old count and make its extensions unknown again,
    // which the next two checks ask.
    IEUnregisterFileFormat(5000);
    EXPECT_EQ(IEGlobalSettings().FileFormatCount(), before);
    EXPECT_EQ(IEFileTypeFromExtension("tst"), 0);
    IEUnregisterFileFormat(5000);  // absent: nothing happens
}

// One file name under one pair of switches. byName is the type expected from the whole registry,
// forSave the one from the save list; 0 stands for no type in both.
struct NameCase {
    const char* name;
    bool codecLib, wic;
    TIOFileTypeId byName, forSave;
};

// Found by GoogleTest through the argument's namespace, so it has to stay in the same one as
// NameCase. Without it a failing case would be printed as raw bytes.
void PrintTo(const NameCase& c, std::ostream* os) { *os << c.name; }

class FileTypeFromName : public ::testing::TestWithParam<NameCase> {};

// The presence object is built before the lookups and lives to the end of the case, since both
// answers depend on the switches.
TEST_P(FileTypeFromName, ByRegistryAndBySaveList) {
    const NameCase& c = GetParam();
    TCodecPresence presence(c.codecLib, c.wic);
    EXPECT_EQ(IEFileTypeFromFileName(c.name), c.byName) << c.name;
    EXPECT_EQ(IEFileTypeFromExtensionList(c.name, false), c.forSave) << c.name;
}

// The two answers differ on purpose in places: xif is read as TIFF but not offered for saving, and
// win is the reverse. A jpg gives 3 with the codec library, 99 with the imaging component alone,
// and with neither 0 by name but 99 for saving. The row dir.v2/noext makes sure a dot in a folder
// name is not taken for the start of an extension.
INSTANTIATE_TEST_SUITE_P(
    Names, FileTypeFromName,
    ::testing::Values(NameCase{"/a/b.TIF", true, true, 1, 1}, NameCase{"page.tiff", false, false, 1, 1},
                      NameCase{"noext", true, true, 0, 0}, NameCase{"dir.v2/noext", true, true, 0, 0},
                      NameCase{"doc.pdf", true, true, 18, 18}, NameCase{"x.xif", true, true, 1, 0},
                      NameCase{"x.win", true, true, 0, 11}, NameCase{"x.pix", true, true, 11, 0},
                      NameCase{"x.jpg", true, true, 3, 3}, NameCase{"x.JPEG", true, false, 3, 3},
                      NameCase{"x.jpg", false, true, 99, 99}, NameCase{"x.png", false, true, 99, 99},
                      NameCase{"x.jpg", false, false, 0, 99}, NameCase{"x.jp2", false, false, 13, 13},
                      NameCase{"x.j2c", false, false, 14, 14}, NameCase{"x.mpg", false, false, 23, 0},
                      NameCase{"x.wmv", false, false, 22, 0}, NameCase{"x.avi", false, false, 0, 0},
                      NameCase{"x.dng", false, false, 20, 20}, NameCase{"x.heic", false, true, 33, 33}));

// The imaging component's save asks which of the program's own formats its
// file's name gives, as an argument: no setting is changed for the ask, so
// threads that read the settings meanwhile see them as they are.
TEST(FileFormatRegistry, SaveTypeAmongTheProgramsOwnFormatsIsAskedWithoutTouchingTheSettings) {
    TCodecPresence presence(false, true);
    // A copy, not a reference, so the comparison at the end is against the text as it was before
    // the lookups.
    const std::string stored = IEGlobalSettings().StoredWICFileTypes();
    const struct {
        const char* name;
        // withComponent is the answer of the plain call, ownOnly the one when OwnFormatsOnly is
        // passed. They part only where the component claims the extension: x.png gives ftWICOther
        // or ftPNG, while x.tif is ftTIFF both ways.
        TIOFileTypeId withComponent, ownOnly;
    } cases[] = {{"x.png", ftWICOther, ftPNG}, {"x.JPG", ftWICOther, ftJPEG}, {"x.tif", ftTIFF, ftTIFF},
                 {"noext", 0, 0}};
    for (const auto& c : cases) {
        EXPECT_EQ(IEFileTypeFromExtensionList(c.name, false), c.withComponent) << c.name;
        EXPECT_EQ(IEFileTypeFromExtensionList(c.name, false, TIEImagingChoice::OwnFormatsOnly), c.ownOnly) << c.name;
    }
    EXPECT_EQ(IEGlobalSettings().StoredWICFileTypes(), stored);
}

// Pointers are compared, so the three spellings must reach the very same registry entry and not
// merely equal ones. An empty extension finds nothing.
TEST(FileFormatRegistry, ExtensionLookupIgnoresDotAndCase) {
    TCodecPresence lib(true, true);
    const TIEFileFormatInfo* a = IEGetFileFormatInfoByExtension("JPG");
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a, IEGetFileFormatInfoByExtension(".jpg"));
    EXPECT_EQ(a, IEGetFileFormatInfoByExtension("jpg"));
    EXPECT_EQ(IEGetFileFormatInfoByExtension(""), nullptr);
    // The flag decides whether video counts: clip.avi is known with true and unknown with false. A
    // PDF is refused with false although its name alone does give a type.
    EXPECT_EQ(IEFileTypeFromExtensionList("clip.avi", true), ftAVI);
    EXPECT_TRUE(IEIsKnownFileFormat("clip.avi", true));
    EXPECT_FALSE(IEIsKnownFileFormat("clip.avi", false));
    EXPECT_FALSE(IEIsKnownFileFormat("doc.pdf", false));
    EXPECT_TRUE(IEIsKnownFileFormat("a.tif", false));
}

// without and withLib are the answers expected with the codec library absent and present; what
// names the row in a failure message.
struct ContentCase {
    const char* what;
    std::vector<std::uint8_t> bytes;
    TIOFileTypeId without, withLib;
};

namespace {

// Each case without the codec library, then with it.
void ExpectDetected(const std::vector<ContentCase>& cases) {
    // The inner block ends the first presence before the second begins, so one object at a time
    // governs the switches and the registry. The imaging component stays off in both halves.
    for (const auto& c : cases) {
        {
            TCodecPresence none(false, false);
            EXPECT_EQ(Detect(c.bytes), c.without) << c.what;
        }
        TCodecPresence lib(true, false);
        EXPECT_EQ(Detect(c.bytes), c.withLib) << c.what;
    }
}

}  // namespace

TEST(ContentDetection, FirstBytesDecide) {
    // Start of image, then an APP0 marker with a segment length of 16; the zeros after it stand in
    // for the rest.
    std::vector<std::uint8_t> jpeg = Bytes({0xFF, 0xD8, 0xFF, 0xE0, 0, 16}, 40);
    // The filler puts the JPEG start at offset 149 or 150. Offsets 0 to 149 are searched, so the
    // first is the last place where it is found and the second is one too far.
    std::vector<std::uint8_t> jpeg149(149, 0x20), jpeg150(150, 0x20);
    jpeg149.insert(jpeg149.end(), jpeg.begin(), jpeg.end());
    jpeg150.insert(jpeg150.end(), jpeg.begin(), jpeg.end());
    const auto png = Bytes({0x89, 'P', 'N', 'G', 13, 10, 26, 10, 0, 0, 0, 13, 'I', 'H', 'D', 'R'}, 40);
    // Several rows sit on a size limit: BMP must be longer than 14 bytes, so 15 pass and 14 do
    // not, and PCX has 129 against a limit of 128. The MM row fails because its directory offset
    // 08 00 00 00, read big-endian, is 0x08000000, far outside its 50 bytes. The DNG and colour
    // filter rows are well-formed directories that the plain TIFF test must still turn down.
    const std::vector<ContentCase> cases = {
        {"stream header JFIF", Text("JFIF\0\0\0\0\x10", 20), ftJPEG, ftJPEG},
        {"header id needs a zero after it", Text("JFIFX", 20), 0, 0},
        {"GIF", Text("GIF89a", 20), ftGIF, ftGIF},
        {"BMP", Text("BM", 15), ftBMP, ftBMP},
        {"BMP too short", Text("BM", 14), 0, 0},
        {"stream header TIFF", Text("TIFF", 20), ftTIFF, ftTIFF},
        {"PCX", Bytes({0x0A, 5, 1, 8}, 129), ftPCX, ftPCX},
        {"JPEG", jpeg, ftJPEG, ftJPEG},
        {"JPEG after 149 bytes", jpeg149, ftJPEG, ftJPEG},
        {"JPEG after 150 bytes", jpeg150, 0, 0},
        {"PNG only through the codec library", png, 0, ftPNG},
        {"JP2", Bytes({0, 0, 0, 12, 'j', 'P', ' ', ' ', 0x0D, 0x0A, 0x87, 0x0A}, 40), ftJP2, ftJP2},
        {"J2K", Bytes({0xFF, 0x4F, 0xFF, 0x51}, 40), ftJ2K, ftJ2K},
        {"AVI", Text("RIFF\x10\x10\x10\x10" "AVI ", 40), ftAVI, ftAVI},
        {"baseline TIFF", TinyTiff(kPage), ftTIFF, ftTIFF},
        {"big-endian mark with little-endian data is no TIFF", TinyTiff(kPage, "MM\0*"), 0, 0},
        {"TIFF without height", TinyTiff({{256, 3, 1, 5}, {262, 3, 1, 1}}), 0, 0},
        {"DNG", WithEntry({50706, 1, 4, 0x00000401}), 0, 0},
        {"colour filter array", TinyTiff({{256, 3, 1, 5}, {257, 3, 1, 4}, {262, 3, 1, 32803}}), 0, 0},
        {"raw maker header", TinyTiff(kPage, "IIRO"), ftRAW, ftRAW},
        {"HD Photo", TinyTiff({{48129, 1, 1, 0}, {48256, 4, 1, 5}, {48257, 4, 1, 4}, {48320, 4, 1, 0},
                               {48321, 4, 1, 0}}, "II\xBC\x01"),
         ftHDP, ftHDP},
        {"nothing", Text("hello world, this is text", 64), 0, 0},
        {"empty", {}, 0, 0},
    };
    ExpectDetected(cases);
}

// Bytes several content tests accept go to the format asked first.
TEST(ContentDetection, TheFormatAskedFirstWinsWhereTestsOverlap) {
    // Each head below is at most 50 bytes long, so the JPEG behind it starts well within the 150
    // offsets searched. The JPEG test would accept every row if it were asked first.
    const std::vector<std::uint8_t> jpeg = Bytes({0xFF, 0xD8, 0xFF, 0xE0, 0, 16}, 40);
    const auto then = [&jpeg](std::vector<std::uint8_t> head) {
        head.insert(head.end(), jpeg.begin(), jpeg.end());
        return head;
    };
    // Exactly the 16 bytes given, with no zeros added. Without the codec library no PNG test
    // answers, and the search goes on to the JPEG at offset 16; with it PNG is asked earlier and
    // wins.
    const auto png = Bytes({0x89, 'P', 'N', 'G', 13, 10, 26, 10, 0, 0, 0, 13, 'I', 'H', 'D', 'R'}, 16);
    const std::vector<ContentCase> cases = {
        {"TIFF frame around a JPEG", then(Text("TIFF", 12)), ftTIFF, ftTIFF},
        {"GIF holding a JPEG", then(Text("GIF89a", 13)), ftGIF, ftGIF},
        {"PCX frame holding a JPEG", then(Text("PCX2", 12)), ftPCX, ftPCX},
        {"BMP holding a JPEG", then(Text("BM", 15)), ftBMP, ftBMP},
        {"TIFF holding a JPEG", then(TinyTiff(kPage)), ftTIFF, ftTIFF},
        {"camera RAW holding a JPEG", then(TinyTiff(kPage, "IIRO")), ftRAW, ftRAW},
        {"PNG holding a JPEG", then(png), ftJPEG, ftPNG},
        {"JP2 holding a JPEG", then(Bytes({0, 0, 0, 12, 'j', 'P', ' ', ' ', 0x0D, 0x0A, 0x87, 0x0A}, 12)), ftJP2,
         ftJP2},
        {"AVI holding a JPEG", then(Text("RIFF\x10\x10\x10\x10" "AVI ", 12)), ftAVI, ftAVI},
        {"text holding a JPEG", then(Text("plain words", 12)), ftJPEG, ftJPEG},
    };
    ExpectDetected(cases);
}

// The order content detection asks in: the built-in tests of formats that
// have no record, the records' own by their priority, and the least
// particular tests last. A format slotted in at the wrong place, or a size
// guard lost in a move, shows here before any file is misread.
TEST(ContentDetection, AsksTheFormatsInTheirFixedOrder) {
    // A comparable copy of the three members of a detection step. minSize is a strict limit: the
    // stream has to be longer than that.
    struct Step {
        TIOFileTypeId type;
        IESize minSize;
        bool fromRecord;
        bool operator==(const Step&) const = default;
    };
    // JPEG, PCX and TIFF stand here more than once. The JPEG record comes only after the TIFF,
    // PNG, JP2 and AVI steps, which is what lets those formats win over a JPEG held inside them.
    // PNG and the imaging component are listed even though no presence is set up here: the order
    // does not depend on the switches.
    const std::vector<Step> want = {
        {ftJPEG, 12, false}, {ftGIF, 13, false}, {ftPCX, 12, false},  {ftPCX, 4, false},   {ftBMP, 14, true},
        {ftPCX, 128, false}, {ftTIFF, 12, false}, {ftHDP, 0, true},   {ftTIFF, 0, true},   {ftPNG, 8, true},
        {ftJP2, 0, true},    {ftJ2K, 0, true},    {ftAVI, 0, false},  {ftJPEG, 0, true},   {0, 0, false},
        {ftDDS, 0, true},    {ftHEIF, 0, true},   {ftWEBP, 0, true},  {ftWICOther, 0, true},
    };
    std::vector<Step> got;
    for (const TIEDetectStep& s : IEDetectionOrder()) got.push_back({s.FileType, s.MinSize, s.FromRecord});
    // Stops the test on a different length, since the loop below would otherwise read past the
    // shorter list.
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i)
        EXPECT_TRUE(got[i] == want[i]) << "step " << i << ": type " << got[i].type << ", longer than "
                                       << got[i].minSize << (got[i].fromRecord ? ", a record" : ", built in");
}

// The TIFF starts at position 4 and its header points to offset 8, so its directory lies at stream
// position 12. Taken from the start of the stream, the same offset would land in the middle of the
// header.
TEST(ContentDetection, ReadsFromThePositionAndPutsItBack) {
    std::vector<std::uint8_t> b = Text("junk", 4);
    const auto tiff = TinyTiff(kPage);
    b.insert(b.end(), tiff.begin(), tiff.end());
    TIEMemStream s(b.data(), static_cast<IESize>(b.size()));
    s.Seek(4, soBeginning);
    // Directory offsets are taken relative to the start when the settings
    // ask for relative streams.
    IEGlobalSettings().SetUseRelativeStreams(true);
    EXPECT_EQ(IEDetectStreamFormat(s), ftTIFF);
    // The setting is shared by the whole process, so it goes back at once; the check before it is
    // an EXPECT, which lets the test run on to this line even when it fails.
    IEGlobalSettings().SetUseRelativeStreams(false);
    EXPECT_EQ(s.Position(), 4);
}

// Ordinary pages of 500 by 400 must not pass as camera RAW with any of the three common
// photometric values.
TEST(ContentDetection, CameraRawTestOnOrdinaryAndSmallEPPages) {
    for (int photometric : {0, 1, 2}) {
        auto b = TinyTiff({{256, 3, 1, 500}, {257, 3, 1, 400}, {262, 3, 1, static_cast<std::uint32_t>(photometric)}});
        TIEMemStream s(b.data(), static_cast<IESize>(b.size()));
        EXPECT_FALSE(IEIsCameraRAWTIFFStream(s));
    }
    // A small first picture of 160 by 120 with tags 330 and 37398 does count as camera RAW.
    auto ep = TinyTiff({{256, 3, 1, 160}, {257, 3, 1, 120}, {330, 4, 1, 0}, {37398, 1, 4, 0x01}});
    TIEMemStream s(ep.data(), static_cast<IESize>(ep.size()));
    EXPECT_TRUE(IEIsCameraRAWTIFFStream(s));
    // Only the width differs from the page before, 200 in place of 160, and that alone turns the
    // answer round.
    auto big = TinyTiff({{256, 3, 1, 200}, {257, 3, 1, 120}, {330, 4, 1, 0}, {37398, 1, 4, 0x01}});
    TIEMemStream s2(big.data(), static_cast<IESize>(big.size()));
    EXPECT_FALSE(IEIsCameraRAWTIFFStream(s2));
}

TEST(ContentDetection, TwentyBytesAreNeverTIFF) {
    // The header and a directory fit in 20 bytes only with a single
    // entry; the size rule refuses it before looking.
    auto b = TinyTiff({{256, 3, 1, 5}});
    // The builder pads to 32 bytes. Cut to 20, the header's 8 and the entry count's 2 remain, with
    // ten bytes of the entry.
    b.resize(20);
    TIEMemStream s(b.data(), static_cast<IESize>(b.size()));
    EXPECT_FALSE(IEIsTIFFStream(s));
}

TEST(JpegWalkers, StreamLengthSkipsSegmentsAndStopsAtEndOfImage) {
    // An APP0 segment whose payload holds FF D9, a scan with stuffed and
    // restart bytes, the end of image, then trailing bytes.
    const auto b = Bytes({0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x06, 0xFF, 0xD9, 0x00, 0x00, 0xFF, 0xDA, 0x00, 0x02, 0x12,
                          0xFF, 0x00, 0x34, 0xFF, 0xD0, 0x56, 0xFF, 0xD9, 0xAA, 0xBB, 0xCC});
    TIEMemStream s(b.data(), static_cast<IESize>(b.size()));
    // The APP0 length of 6 counts its own two bytes, so the walk goes from offset 4 to the scan
    // marker at 10 and passes over the FF D9 in the payload. In the scan FF 00 and FF D0 do not
    // end it; the real end mark takes offsets 21 and 22, which makes 23 bytes. The three trailing
    // ones are left out.
    EXPECT_EQ(IEJpegStreamLength(s), 23);
    EXPECT_EQ(s.Position(), 0);
    // Without an end of image the rest of the stream counts.
    TIEMemStream cut(b.data(), 20);
    // Starts past the start-of-image mark. The length counts from the position, so 20 bytes less 2
    // give 18, and the position comes back unchanged.
    cut.Seek(2, soBeginning);
    EXPECT_EQ(IEJpegStreamLength(cut), 18);
    EXPECT_EQ(cut.Position(), 2);
    // A segment length running past the end is no failure.
    const auto bad = Bytes({0xFF, 0xD8, 0xFF, 0xE1, 0xFF, 0xFF, 1, 2});
    TIEMemStream sb(bad.data(), static_cast<IESize>(bad.size()));
    // The segment claims 65535 bytes where 4 are left; the answer is then the whole stream of 8.
    EXPECT_EQ(IEJpegStreamLength(sb), 8);
}

TEST(JpegWalkers, FindStartLooksAt150Offsets) {
    std::vector<std::uint8_t> b(200, 0);
    // The start mark lies at 159, which is offset 149 from position 10: the last one looked at.
    // The answer is the place in the stream, 159, and not the offset. With false the same bytes
    // give -1.
    b[149 + 10] = 0xFF;
    b[150 + 10] = 0xD8;
    b[151 + 10] = 0xFF;
    TIEMemStream s(b.data(), static_cast<IESize>(b.size()));
    s.Seek(10, soBeginning);
    EXPECT_EQ(IEJpegFindStart(s, true), 159);
    EXPECT_EQ(IEJpegFindStart(s, false), -1);
    EXPECT_EQ(s.Position(), 10);
    // One byte earlier the same mark is at offset 150, just outside the search.
    s.Seek(9, soBeginning);
    EXPECT_EQ(IEJpegFindStart(s, true), -1);
}

TEST(FileDetection, ExtensionUseReconcilesContentAndName) {
    TCodecPresence lib(true, true);
    folio::test::TTempDir dir;
    // The eight signature bytes and zeros; detection needs no header chunk to call this PNG.
    const auto png = Bytes({0x89, 'P', 'N', 'G', 13, 10, 26, 10}, 40);
    const auto text = Text("nothing to see", 40);
    const auto tiff = TinyTiff(kPage);
    const auto jpeg = Bytes({0xFF, 0xD8, 0xFF, 0xE0, 0, 16}, 40);
    folio::test::WriteFileBytes(dir.File("tiff.jpg"), tiff);
    folio::test::WriteFileBytes(dir.File("jpeg.tif"), jpeg);
    folio::test::WriteFileBytes(dir.File("png.bmp"), png);
    folio::test::WriteFileBytes(dir.File("png.tif"), png);
    folio::test::WriteFileBytes(dir.File("text.tif"), text);
    folio::test::WriteFileBytes(dir.File("tiff.dng"), tiff);
    folio::test::WriteFileBytes(dir.File("tiff.ico"), tiff);
    struct Case {
        const char* file;
        // Mode 0 goes by content, mode 1 answers only where content and name agree, and mode 2
        // goes by content but falls back to the name when the content says nothing, as for
        // text.tif. The dng row is RAW in all three, though its bytes are a plain TIFF.
        // missing.tif is never written, and even mode 2 does not fall back to its name.
        TIOFileTypeId use0, use1, use2;
    } cases[] = {
        {"png.tif", ftPNG, 0, ftPNG},
        {"text.tif", 0, 0, ftTIFF},
        {"tiff.dng", ftRAW, ftRAW, ftRAW},
        {"tiff.ico", ftTIFF, 0, ftTIFF},
        {"tiff.jpg", ftTIFF, 0, ftTIFF},
        {"jpeg.tif", ftJPEG, 0, ftJPEG},
        {"png.bmp", ftPNG, 0, ftPNG},
        {"missing.tif", 0, 0, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(IEDetectFileFormat(dir.File(c.file), 0), c.use0) << c.file;
        EXPECT_EQ(IEDetectFileFormat(dir.File(c.file), 1), c.use1) << c.file;
        EXPECT_EQ(IEDetectFileFormat(dir.File(c.file), 2), c.use2) << c.file;
    }
    EXPECT_EQ(IEDetectFileFormat("", 2), 0);
    // A foreign format is trusted by its extension.
    IERegisterFileFormat(std::make_unique<TIEFileFormatInfo>(
        TIEFileFormatInfo{5001, "Foreign", "FRN", false, 0, &IEPlaceholderRead, nullptr, nullptr}));
    // The content is a good TIFF, which mode 0 would report under most names; here the registered
    // extension must win.
    folio::test::WriteFileBytes(dir.File("a.frn"), tiff);
    EXPECT_EQ(IEDetectFileFormat(dir.File("a.frn"), 0), 5001);
}

TEST(FrameCounts, TIFFPagesAndSinglePageFormats) {
    TCodecPresence none(false, false);
    folio::test::TTempDir dir;
    folio::test::MiniTiffPage p;
    p.tags[256] = {3};
    p.tags[257] = {2};
    p.tags[258] = {8};
    p.tags[262] = {1};
    p.tags[277] = {1};
    // 3 by 2 pixels with one 8-bit sample make a strip of 6 bytes.
    p.strips = {std::vector<std::uint8_t>(6, 7)};
    folio::test::WriteMiniTiff(dir.File("three.tif"), {p, p, p});
    // The same file is counted by the TIFF function and by the general one, which has to find the
    // format first.
    EXPECT_EQ(IETIFFFileFrameCount(dir.File("three.tif")), 3);
    EXPECT_EQ(IEFileFrameCount(dir.File("three.tif")), 3);
    // Two letters and zeros are no usable bitmap, but a single-page format counts as one frame
    // without its header being read for it. A missing file of unknown type gives 0.
    folio::test::WriteFileBytes(dir.File("a.bmp"), Text("BM", 40));
    EXPECT_EQ(IEFileFrameCount(dir.File("a.bmp")), 1);
    EXPECT_EQ(IEFileFrameCount(dir.File("none.xyz")), 0);
}
