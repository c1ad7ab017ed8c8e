/*
 * Checks the parameter set TIOParams: its defaults, setters that write several fields, copying,
 * resetting, and its report of which metadata it holds. The field lists are macros, so
 * setEveryValue can move each listed field off its value through bumped, and expectSameValues can
 * compare two sets over the same lists. The copy and reset tests join the two: fill one set, act
 * on it, compare. Tests that change the process-wide settings save them first and put them back,
 * since later tests share them. The last test sends single pixels through the colour conversion
 * with a parameter set's profiles.
 */
#include <gtest/gtest.h>

#include <string>
#include <type_traits>

#include "image/buffer/iebitmap.h"
#include "image/buffer/iecolorspace.h"
#include "image/buffer/ieicc.h"
#include "image/buffer/iesettings.h"
#include "image/buffer/iestream.h"
#include "image/io/ieannot.h"
#include "image/io/iedictionary.h"
#include "image/io/ietagshandler.h"
#include "image/io/ioparams.h"

using namespace ie;

namespace {

// A value different from v, of the same type, for every kind of field.
const std::uint8_t* decodeStub(const std::uint8_t*, std::uint64_t, std::uint64_t, std::uint64_t, TIETIFFLZWDecodeHandle&,
                               std::int32_t) {
    return nullptr;
}
// The stubs serve by their addresses alone: bumped hands them out as values for the function
// pointer fields.
void encodeStub(const std::uint8_t*, std::uint64_t, TIECodecSink&, TIETIFFLZWEncodeHandle&, bool&) {}
void gifStub() {}

// Picks the change by type at compile time. Integers go up by 7, so a quality of 80 becomes 87,
// and function pointers swap between a stub and null, so a second call differs from the first
// again. The last branch depends on T and fails only when it is reached: a field of a new type
// does not compile until it has a branch here.
template <typename T>
T bumped(const T& v) {
    // bool has to be asked before the integers, because it is one of them: adding 7 to true would
    // give true again.
    if constexpr (std::is_same_v<T, bool>)
        return !v;
    else if constexpr (std::is_enum_v<T>)
        return static_cast<T>(static_cast<std::underlying_type_t<T>>(v) + 1);
    else if constexpr (std::is_integral_v<T>)
        return static_cast<T>(v + 7);
    else if constexpr (std::is_floating_point_v<T>)
        return v + 1.25;
    else if constexpr (std::is_same_v<T, std::string>)
        return v + "x";
    else if constexpr (std::is_same_v<T, TRGB>)
        return TRGB{std::uint8_t(v.b + 1), std::uint8_t(v.g + 2), std::uint8_t(v.r + 3)};
    else if constexpr (std::is_same_v<T, TIEArrayOfByte>) {
        // An extra byte changes both length and content, and works on an empty array too.
        T r = v;
        r.push_back(0x5A);
        return r;
    } else if constexpr (std::is_same_v<T, TIOICOSizes>) {
        // One width and one height at different places are changed, so a copy that takes only the
        // first sizes or only one of the two arrays would show.
        T r = v;
        r.ww[3] += 16;
        r.hh[15] += 32;
        return r;
    } else if constexpr (std::is_same_v<T, TIOICOBitCount> || std::is_same_v<T, TIERAWWhiteBalance>) {
        // Every element moves, so no part of the array can keep its old value unseen.
        T r = v;
        for (auto& e : r) e += 3;
        return r;
    } else if constexpr (std::is_same_v<T, TIEWicCodecInfo>)
        return TIEWicCodecInfo{v.FriendlyName + "a", v.Author + "b", v.Version + "c"};
    else if constexpr (std::is_same_v<T, TTIFFLZWDecompFunc>)
        return v == &decodeStub ? nullptr : &decodeStub;
    else if constexpr (std::is_same_v<T, TTIFFLZWCompFunc>)
        return v == &encodeStub ? nullptr : &encodeStub;
    else if constexpr (std::is_same_v<T, TGIFLZWDecompFunc> || std::is_same_v<T, TGIFLZWCompFunc>)
        return v == &gifStub ? nullptr : &gifStub;
    else
        static_assert(sizeof(T) == 0, "no bumped value for this type");
}

// Sets every value of p away from its default, through the public setters.
void setEveryValue(TIOParams& p) {
// The lists expand this once for each field, so a field added to them is covered without a change
// here. In the array fields the index is added as well, which makes the elements differ from one
// another and shows up a copy that mixes them.
#define IE_TEST_SET(Type, Name, Default) p.Set##Name(bumped<Type>(p.Name()));
    IE_IOPARAMS_FIELDS(IE_TEST_SET)
    IE_EXIF_DIRECT_FIELDS(IE_TEST_SET)
#undef IE_TEST_SET
#define IE_TEST_SET_TAGGED(Type, Name, Tag, Unset) p.Set##Name(bumped<Type>(p.Name()));
    IE_EXIF_TAGGED_FIELDS(IE_TEST_SET_TAGGED)
#undef IE_TEST_SET_TAGGED
#define IE_TEST_SET_ARRAY(Type, Name, Size, Reset) \
    for (int i = 0; i < Size; ++i) p.Set##Name(i, bumped<Type>(p.Name(i)) + Type(i));
    IE_EXIF_ARRAY_FIELDS(IE_TEST_SET_ARRAY)
#undef IE_TEST_SET_ARRAY
    p.SetWidth(2480);
    p.SetHeight(3508);
    // This one setter writes all six image indexes, as SettersWriteTheirGroups checks, so the
    // others need no call of their own.
    p.SetTIFF_ImageIndex(4);
    p.SetGIF_ImageCount(9);
    p.SetGetThumbnail(true);
    p.SetEnableAdjustOrientation(true);
    // Also writes TIFF_Orientation, so both are 6 from here on.
    p.SetEXIF_Orientation(6);
    // Also writes DpiX, cut to a whole number: 118.11 gives 118. SetDpiX has to come after it for
    // DpiX to end as 300.
    p.SetEXIF_XResolution(118.11);
    p.SetEXIF_YResolution(72.5);
    p.SetDpiX(300);
    p.SetDpiY(301);
    for (int i = 0; i < 4; ++i) p.SetRAW_UserWhiteBalance(i, 1.5 + i);
    // Setting XMP also fills an "XMP" entry in the dictionary. The ResetInfo test looks for the
    // dc:format in this text to see that entry go.
    p.SetXMP_Info("<x:xmpmeta><rdf:Description><dc:format>image/tiff</dc:format></rdf:Description></x:xmpmeta>");
    // An entry that does not come from XMP, and so one that ResetInfo has to leave in place.
    p.Dict().Insert("Author", std::string_view("Ann"));
    const TRGB map[3] = {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}};
    p.SetColorMap(map, 3);
    const std::uint8_t app1[] = {'E', 'x', 'i', 'f', 0, 0, 'I', 'I'};
    // Two markers, so that deleting the first from the source later leaves a list that can be told
    // from the copy's.
    p.JPEG_MarkerList().AddMarker(0xE1, app1, sizeof(app1));
    p.JPEG_MarkerList().AddMarker(0xFE, "note", 4);
    p.IPTC_Info().AddStringItem(2, 120, "Caption");
    p.GIF_Comments().push_back("gif");
    p.PXM_Comments().push_back("pxm");
    p.PNG_TextKeys().push_back("Title");
    p.PNG_TextValues().push_back("A page");
    const std::uint8_t blob[] = {1, 2, 3, 4};
    p.RedodUrIzovo().SetData(blob);
    p.ImagingAnnot().AddObject().points = {{1, 2}};
    // The three profiles get 4, 3 and 2 bytes of the same data. Their lengths tell them apart, so
    // a copy that puts one in another's place is noticed.
    p.InputICCProfile().LoadFromBuffer(blob, 4);
    p.OutputICCProfile().LoadFromBuffer(blob, 3);
    p.DefaultICCProfile().LoadFromBuffer(blob, 2);
    p.DICOM_Tags().Add({0x0028, 0x0010, {1, 0}});
    {
        // The maker note takes its bytes from a stream and keeps them unparsed; expectSameValues
        // compares them in that form.
        TIEMemStream makerNote(blob, sizeof blob);
        p.EXIF_MakerNote().ReadFromStreamUnparse(makerNote, sizeof blob);
    }
    // These three belong to one reader's run: Assign must not copy them and SetDefaultParams must
    // not clear them. expectSameValues leaves them out for that reason.
    p.SetJPEG_WarningTot(3);
    p.SetJPEG_WarningCode(5);
    p.SetMEDIAFILE_FrameDelayTime(40);
}

// Expects every value and object of a to equal b's.
void expectSameValues(const TIOParams& a, const TIOParams& b) {
// All fields of a list expand onto one source line, so a failure's line number cannot tell them
// apart; the field's name in the message does.
#define IE_TEST_SAME(Type, Name, Default) EXPECT_TRUE(a.Name() == b.Name()) << #Name;
    IE_IOPARAMS_FIELDS(IE_TEST_SAME)
    IE_EXIF_DIRECT_FIELDS(IE_TEST_SAME)
#undef IE_TEST_SAME
#define IE_TEST_SAME_TAGGED(Type, Name, Tag, Unset) EXPECT_EQ(a.Name(), b.Name()) << #Name;
    IE_EXIF_TAGGED_FIELDS(IE_TEST_SAME_TAGGED)
#undef IE_TEST_SAME_TAGGED
#define IE_TEST_SAME_ARRAY(Type, Name, Size, Reset) \
    for (int i = 0; i < Size; ++i) EXPECT_EQ(a.Name(i), b.Name(i)) << #Name << "[" << i << "]";
    IE_EXIF_ARRAY_FIELDS(IE_TEST_SAME_ARRAY)
#undef IE_TEST_SAME_ARRAY
    EXPECT_EQ(a.Width(), b.Width());
    EXPECT_EQ(a.Height(), b.Height());
    EXPECT_EQ(a.DpiX(), b.DpiX());
    EXPECT_EQ(a.DpiY(), b.DpiY());
    // A braced list of member pointers works in a loop only when all have the same type, which is
    // why the getters that return bool have a loop of their own below.
    for (auto get : {&TIOParams::ImageIndex, &TIOParams::TIFF_ImageIndex, &TIOParams::GIF_ImageIndex,
                     &TIOParams::DCX_ImageIndex, &TIOParams::ICO_ImageIndex, &TIOParams::CUR_ImageIndex,
                     &TIOParams::ImageCount, &TIOParams::TIFF_ImageCount, &TIOParams::GIF_ImageCount,
                     &TIOParams::AVI_FrameCount, &TIOParams::MEDIAFILE_FrameCount, &TIOParams::TIFF_Orientation,
                     &TIOParams::EXIF_Orientation})
        EXPECT_EQ((a.*get)(), (b.*get)());
    for (auto get : {&TIOParams::GetThumbnail, &TIOParams::JPEG_GetExifThumbnail, &TIOParams::EnableAdjustOrientation})
        EXPECT_EQ((a.*get)(), (b.*get)());
    EXPECT_EQ(a.EXIF_XResolution(), b.EXIF_XResolution());
    EXPECT_EQ(a.EXIF_YResolution(), b.EXIF_YResolution());
    EXPECT_EQ(a.EXIF_Tags(), b.EXIF_Tags());
    for (int i = 0; i < 4; ++i) EXPECT_EQ(a.RAW_UserWhiteBalance(i), b.RAW_UserWhiteBalance(i));
    EXPECT_EQ(a.XMP_Info(), b.XMP_Info());
    // The dictionaries are compared through their JSON text, which spares a walk over their
    // entries.
    EXPECT_EQ(a.Dict().Dump(ieplJSON), b.Dict().Dump(ieplJSON));
    // A failed ASSERT leaves this function, so the loop cannot read past a shorter map. It does
    // not end the calling test, which goes on with its next line.
    ASSERT_EQ(a.ColorMapCount(), b.ColorMapCount());
    for (int i = 0; i < a.ColorMapCount(); ++i) EXPECT_EQ(a.ColorMap()[i], b.ColorMap()[i]);
    ASSERT_EQ(a.JPEG_MarkerList().Count(), b.JPEG_MarkerList().Count());
    for (int i = 0; i < a.JPEG_MarkerList().Count(); ++i) {
        EXPECT_EQ(a.JPEG_MarkerList().GetMarkerType(i), b.JPEG_MarkerList().GetMarkerType(i));
        const auto x = a.JPEG_MarkerList().GetMarkerBytes(i), y = b.JPEG_MarkerList().GetMarkerBytes(i);
        // With both ends given, equal compares the lengths too; a marker that is only the
        // beginning of the other does not pass.
        EXPECT_TRUE(std::equal(x.begin(), x.end(), y.begin(), y.end()));
    }
    EXPECT_EQ(a.IPTC_Info().SaveToStandardBuffer(false), b.IPTC_Info().SaveToStandardBuffer(false));
    EXPECT_EQ(a.GIF_Comments(), b.GIF_Comments());
    EXPECT_EQ(a.PXM_Comments(), b.PXM_Comments());
    EXPECT_EQ(a.PNG_TextKeys(), b.PNG_TextKeys());
    EXPECT_EQ(a.PNG_TextValues(), b.PNG_TextValues());
    auto same = [](auto x, auto y) { return std::equal(x.begin(), x.end(), y.begin(), y.end()); };
    EXPECT_TRUE(same(a.RedodUrIzovo().Data(), b.RedodUrIzovo().Data()));
    EXPECT_TRUE(same(a.EXIF_MakerNote().UnparsedData(), b.EXIF_MakerNote().UnparsedData()));
    // Presence is compared before any content. The accessors below create the object when there is
    // none, so asking them first would change the sets under comparison.
    ASSERT_EQ(a.HasImagingAnnot(), b.HasImagingAnnot());
    ASSERT_EQ(a.HasInputICCProfile(), b.HasInputICCProfile());
    ASSERT_EQ(a.HasOutputICCProfile(), b.HasOutputICCProfile());
    ASSERT_EQ(a.HasDefaultICCProfile(), b.HasDefaultICCProfile());
    ASSERT_EQ(a.HasDICOM_Tags(), b.HasDICOM_Tags());
    // These accessors are not const because they may create their object. Taking const away is
    // allowed here since the callers pass sets that are not const themselves, and the Has checks
    // below keep anything from being created.
    auto& ma = const_cast<TIOParams&>(a);
    auto& mb = const_cast<TIOParams&>(b);
    // Annotations and DICOM tags are compared by their number, the profiles byte by byte.
    if (a.HasImagingAnnot()) { EXPECT_EQ(ma.ImagingAnnot().ObjectsCount(), mb.ImagingAnnot().ObjectsCount()); }
    if (a.HasInputICCProfile()) { EXPECT_TRUE(same(ma.InputICCProfile().Raw(), mb.InputICCProfile().Raw())); }
    if (a.HasOutputICCProfile()) { EXPECT_TRUE(same(ma.OutputICCProfile().Raw(), mb.OutputICCProfile().Raw())); }
    if (a.HasDefaultICCProfile()) { EXPECT_TRUE(same(ma.DefaultICCProfile().Raw(), mb.DefaultICCProfile().Raw())); }
    if (a.HasDICOM_Tags()) { EXPECT_EQ(ma.DICOM_Tags().Count(), mb.DICOM_Tags().Count()); }
}

}  // namespace

TEST(IOParams, NewSetHasTheDocumentedDefaults) {
    TIOParams p;
    EXPECT_EQ(p.DpiX(), 300);
    EXPECT_EQ(p.DpiY(), 300);
    EXPECT_EQ(p.Width(), 0);
    EXPECT_EQ(p.Height(), 0);
    EXPECT_EQ(p.BitsPerSample(), 8);
    EXPECT_EQ(p.SamplesPerPixel(), 3);
    EXPECT_EQ(p.TIFF_Compression(), ioTIFF_UNCOMPRESSED);
    EXPECT_EQ(p.TIFF_PhotometInterpret(), ioTIFF_RGB);
    EXPECT_EQ(p.JPEG_Quality(), 80);
    EXPECT_EQ(p.TIFF_JPEGQuality(), 80);
    EXPECT_EQ(p.J2000_Rate(), 0.95);
    EXPECT_EQ(p.TIFF_SubIndex(), -1);
    EXPECT_EQ(p.TIFF_PageNumber(), -1);
    EXPECT_EQ(p.TIFF_Orientation(), 1);
    EXPECT_EQ(p.EXIF_Orientation(), 0);
    EXPECT_EQ(p.TIFF_ByteOrder(), ioLittleEndian);
    EXPECT_EQ(p.JPEG_Scale(), ioJPEG_FULLSIZE);
    EXPECT_EQ(p.JPEG_CromaSubsampling(), ioJPEG_HIGH);
    EXPECT_EQ(p.GIF_Version(), "GIF89a");
    EXPECT_EQ(p.PS_Title(), "No Title");
    EXPECT_EQ(p.ICO_Background(), (TRGB{255, 255, 255}));
    EXPECT_EQ(p.ICO_BitCount()[0], 8);
    EXPECT_EQ(p.ICO_BitCount()[1], 0);
    // A4 in points of 1/72 inch.
    EXPECT_EQ(p.PDF_PaperWidth(), 595);
    EXPECT_EQ(p.PDF_PaperHeight(), 842);
    EXPECT_EQ(p.RAW_Gamma(), 2.222);
    EXPECT_EQ(p.DICOM_J2000Rate(), 0.07);
    EXPECT_TRUE(p.GetMetaData());
    EXPECT_TRUE(p.TIFF_Normalize32fImages());
    // The decoder is taken from the process-wide settings, so the test compares with those and not
    // with a fixed function.
    EXPECT_EQ(p.TIFF_LZWDecompFunc(), IEGlobalSettings().DefTIFF_LZWDECOMPFUNC());
    // The EXIF reset follows the resolution defaults.
    EXPECT_EQ(p.EXIF_XResolution(), 0);
    EXPECT_EQ(p.EXIF_YResolution(), 0);
    // -1 marks a value as not set. Brightness can itself be negative, so it has -1000 for that.
    EXPECT_EQ(p.EXIF_FNumber(), -1);
    EXPECT_EQ(p.EXIF_BrightnessValue(), -1000);
    EXPECT_EQ(p.EXIF_WhitePoint(1), -1);
    EXPECT_EQ(p.EXIF_ISOSpeedRatings(0), 0);
    EXPECT_TRUE(p.EXIF_Tags().empty());
    EXPECT_EQ(p.ColorMap(), nullptr);
    // Asked through the Has functions, because calling the accessor would create the profile and
    // spoil the answer.
    EXPECT_FALSE(p.HasInputICCProfile());
    EXPECT_FALSE(p.HasImagingAnnot());
    EXPECT_TRUE(p.ContainsInfo().empty());
    EXPECT_EQ(p.TGA_Date(), IETodayDate());
}

TEST(IOParams, DefaultsFollowTheProcessWideSettings) {
    auto& gs = IEGlobalSettings();
    auto& d = gs.IOParamDefaults();
    // A copy, while d is a reference to the live defaults; with a reference here too there would
    // be nothing to put back.
    const auto saved = d;
    const auto savedX = gs.DefaultDPIX();
    d.JPEG_Quality = 55;
    d.EnableAdjustOrientation = true;
    gs.SetDefaultDPIX(150);
    // The defaults are read at this moment. They are put back right after, and the checks that
    // follow show that p keeps what it took when it was made.
    TIOParams p;
    d = saved;
    gs.SetDefaultDPIX(savedX);
    EXPECT_EQ(p.JPEG_Quality(), 55);
    // One default feeds the JPEG, TIFF and DICOM qualities; the orientation default below does the
    // same for the general, TIFF and JPEG switches.
    EXPECT_EQ(p.TIFF_JPEGQuality(), 55);
    EXPECT_EQ(p.DICOM_JPEGQuality(), 55);
    EXPECT_TRUE(p.EnableAdjustOrientation());
    EXPECT_TRUE(p.TIFF_EnableAdjustOrientation());
    EXPECT_TRUE(p.JPEG_EnableAdjustOrientation());
    EXPECT_EQ(p.DpiX(), 150);
}

TEST(IOParams, SettersWriteTheirGroups) {
    TIOParams p;
    p.SetTIFF_ImageIndex(4);
    for (auto get : {&TIOParams::ImageIndex, &TIOParams::TIFF_ImageIndex, &TIOParams::GIF_ImageIndex,
                     &TIOParams::DCX_ImageIndex, &TIOParams::ICO_ImageIndex, &TIOParams::CUR_ImageIndex})
        EXPECT_EQ((p.*get)(), 4);
    // Counts form one group across the formats, video included: writing any of them here is meant
    // to show in all five.
    p.SetMEDIAFILE_FrameCount(12);
    for (auto get : {&TIOParams::ImageCount, &TIOParams::TIFF_ImageCount, &TIOParams::GIF_ImageCount,
                     &TIOParams::AVI_FrameCount, &TIOParams::MEDIAFILE_FrameCount})
        EXPECT_EQ((p.*get)(), 12);

    // Resolution is linked both ways. A whole number goes to the EXIF values too, and an EXIF
    // value goes back cut to a whole number, so 96.7 leaves DpiX at 96 while the EXIF side keeps
    // its fraction.
    p.SetDpi(200);
    EXPECT_EQ(p.DpiX(), 200);
    EXPECT_EQ(p.DpiY(), 200);
    EXPECT_EQ(p.EXIF_XResolution(), 200);
    EXPECT_EQ(p.EXIF_YResolution(), 200);
    p.SetEXIF_XResolution(96.7);
    EXPECT_EQ(p.DpiX(), 96);
    EXPECT_EQ(p.EXIF_XResolution(), 96.7);

    p.SetGetThumbnail(true);
    EXPECT_TRUE(p.JPEG_GetExifThumbnail());
    EXPECT_TRUE(p.RAW_GetExifThumbnail());
    EXPECT_TRUE(p.IEN_GetThumbnail());
    // The link is not the same both ways: the general switch turns on all of them, but turning off
    // the JPEG one takes the general switch with it and leaves the RAW one on.
    p.SetJPEG_GetExifThumbnail(false);
    EXPECT_FALSE(p.GetThumbnail());
    EXPECT_TRUE(p.RAW_GetExifThumbnail());

    p.SetEnableAdjustOrientation(true);
    EXPECT_TRUE(p.TIFF_EnableAdjustOrientation());
    EXPECT_TRUE(p.JPEG_EnableAdjustOrientation());
    // Orientation is one value under two names; whichever setter comes last decides both.
    p.SetEXIF_Orientation(8);
    EXPECT_EQ(p.TIFF_Orientation(), 8);
    p.SetTIFF_Orientation(3);
    EXPECT_EQ(p.EXIF_Orientation(), 3);
}

// Fills a set, copies it, then changes the source in every way it can be changed, to show that the
// copy shares nothing with it.
TEST(IOParams, AssignCopiesEveryValueIntoAnIndependentSet) {
    TIOParams src, dst;
    setEveryValue(src);
    dst.Assign(src);
    expectSameValues(dst, src);

    // Values that belong to one reader's run are not copied.
    EXPECT_EQ(dst.JPEG_WarningTot(), 0);
    EXPECT_EQ(dst.JPEG_WarningCode(), 0);
    EXPECT_EQ(dst.MEDIAFILE_FrameDelayTime(), 0);

    // Changing the source afterwards leaves the copy as it was.
    TIOParams snapshot;
    // Taken before the source is touched, so it holds what dst should still be afterwards.
    snapshot.Assign(dst);
    // A second run moves the source on from the values it already has, and adds further comments,
    // text keys and markers to its lists.
    setEveryValue(src);
    // These calls change or empty objects the source owns, in place. If Assign had passed on a
    // pointer in place of a copy, the same change would show in dst.
    src.JPEG_MarkerList().DeleteMarker(0);
    src.IPTC_Info().SetStrings(0, "Other");
    src.InputICCProfile().Clear();
    src.ImagingAnnot().Clear();
    src.Dict().Clear();
    src.PNG_TextKeys().clear();
    src.FreeColorMap();
    expectSameValues(dst, snapshot);
    // Fixed numbers as well, because the snapshot was made from dst: if the objects were shared,
    // all the sets would have changed together and still compare equal.
    EXPECT_EQ(dst.ColorMapCount(), 3);
    EXPECT_EQ(dst.JPEG_MarkerList().Count(), 2);
    EXPECT_EQ(dst.IPTC_Info().Strings(0), "Caption");
}

TEST(IOParams, AssignKeepsTheSourceResolution) {
    // The copy takes the source's resolution, not the source's EXIF
    // resolution cut to whole numbers (0 from a set without EXIF data).
    struct Case {
        const char* what;
        void (*make)(TIOParams&);
    };
    // Each case has an EXIF resolution that would give a wrong result if it were cut and used.
    // After ResetEXIF it is 0 while DpiX is still 300; 299.9994 leaves 299 in DpiX and must stay
    // 299.9994 on the EXIF side.
    const Case cases[] = {
        {"new set", [](TIOParams&) {}},
        {"resolution kept after the EXIF reset", [](TIOParams& p) { p.SetDpi(300), p.ResetEXIF(); }},
        {"fractional EXIF resolution", [](TIOParams& p) { p.SetDpi(300), p.SetEXIF_XResolution(299.9994); }},
        {"different sides", [](TIOParams& p) { p.SetDpiX(600), p.SetEXIF_YResolution(72.5); }},
    };
    for (const Case& c : cases) {
        TIOParams src, copy;
        c.make(src);
        // Starts the copy from a value none of the sources has in DpiX, which is 300, 299 or 600
        // there, so a resolution that Assign left alone is noticed.
        copy.SetDpi(72);
        copy.Assign(src);
        EXPECT_EQ(copy.DpiX(), src.DpiX()) << c.what;
        EXPECT_EQ(copy.DpiY(), src.DpiY()) << c.what;
        EXPECT_EQ(copy.EXIF_XResolution(), src.EXIF_XResolution()) << c.what;
        EXPECT_EQ(copy.EXIF_YResolution(), src.EXIF_YResolution()) << c.what;
    }
    // The loop only compares the two sets with each other; this pins the number a copy of a new
    // set must have.
    TIOParams fresh, copyOfFresh;
    copyOfFresh.Assign(fresh);
    EXPECT_EQ(copyOfFresh.DpiX(), 300);
    EXPECT_EQ(copyOfFresh.DpiY(), 300);
}

TEST(IOParams, AssignFreesWhatTheSourceLacks) {
    TIOParams src, dst;
    dst.InputICCProfile().LoadFromBuffer("abc", 3);
    // The bare calls are enough, since the accessors create an empty object on first use.
    dst.ImagingAnnot();
    dst.DICOM_Tags();
    const TRGB map[1] = {{1, 2, 3}};
    dst.SetColorMap(map, 1);
    // An empty source must clear the target: what was there before does not survive beside the
    // copied values.
    dst.Assign(src);
    EXPECT_FALSE(dst.HasInputICCProfile());
    EXPECT_FALSE(dst.HasImagingAnnot());
    EXPECT_FALSE(dst.HasDICOM_Tags());
    EXPECT_EQ(dst.ColorMap(), nullptr);
    EXPECT_EQ(dst.ColorMapCount(), 0);
}

TEST(IOParams, SetDefaultParamsReturnsToANewSet) {
    TIOParams p, fresh;
    setEveryValue(p);
    // Afterwards p is compared with a set that was just made, so a field left out of the reset is
    // found by its name.
    p.SetDefaultParams();
    // Unattached parameters keep their size; the three run values stay.
    p.SetWidth(0);
    p.SetHeight(0);
    expectSameValues(p, fresh);
    EXPECT_EQ(p.JPEG_WarningTot(), 3);
    EXPECT_EQ(p.MEDIAFILE_FrameDelayTime(), 40);
}

TEST(IOParams, ParametersOfAnImageTakeItsSizeAndKeepTheirResolution) {
    TIEBitmap image(31, 17, ie24RGB);
    // The set keeps a pointer to the image, so the image is declared first and outlives it. With
    // an image attached the resolution starts at 0, not at the default of 300.
    TIOParams p(&image);
    EXPECT_EQ(p.AttachedBitmap(), &image);
    EXPECT_EQ(p.DirozIzIO(), nullptr);
    EXPECT_EQ(p.Width(), 31);
    EXPECT_EQ(p.Height(), 17);
    EXPECT_EQ(p.DpiX(), 0);
    EXPECT_EQ(p.DpiY(), 0);
    p.SetDpi(150);
    // The image changes its size behind the set's back. SetDefaultParams reads the size from it
    // again, 8 by 9, and leaves the 150 dpi that was set by hand.
    image.Allocate(8, 9, ie8g);
    p.SetDefaultParams();
    EXPECT_EQ(p.DpiX(), 150);
    EXPECT_EQ(p.Width(), 8);
    EXPECT_EQ(p.Height(), 9);
}

TEST(IOParams, EXIFThumbnailIsCopiedAndFreed) {
    TIOParams src, dst;
    // There is no image to make a thumbnail from, but a bitmap is created all the same; the test
    // then gives it a size itself.
    src.UpdateEXIFThumbnail(160, -1, rfTriangle);
    ASSERT_NE(src.EXIF_Bitmap(), nullptr);
    src.EXIF_Bitmap()->Allocate(16, 12, ie24RGB);
    dst.Assign(src);
    ASSERT_NE(dst.EXIF_Bitmap(), nullptr);
    // The copy must have a bitmap of its own. Each set frees its thumbnail, as the end of this
    // test shows, so the pointer cannot be shared.
    EXPECT_NE(dst.EXIF_Bitmap(), src.EXIF_Bitmap());
    EXPECT_EQ(dst.EXIF_Bitmap()->Width(), 16);
    EXPECT_EQ(dst.EXIF_Bitmap()->Height(), 12);
    TIOParams none;
    // A source without a thumbnail takes away the one the target had.
    dst.Assign(none);
    EXPECT_EQ(dst.EXIF_Bitmap(), nullptr);
    src.ResetEXIF();
    EXPECT_EQ(src.EXIF_Bitmap(), nullptr);
}

TEST(IOParams, ResetInfoForgetsTheKindsAsked) {
    // Replaces the markers with one each of APP1, APP2 and APP13, so that what is left afterwards
    // shows which kinds a reset removes.
    auto filled = [](TIOParams& p) {
        setEveryValue(p);
        p.JPEG_MarkerList().Clear();
        for (std::uint8_t code : {0xE1, 0xE2, 0xED}) p.JPEG_MarkerList().AddMarker(code, "abcd", 4);
    };
    {
        TIOParams p;
        filled(p);
        p.ResetInfo({ierJPEGMarkers});
        // APP2 is the marker that carries ICC profiles in a JPEG. It stays when only the markers
        // are asked, and goes in the next block, where ICC is asked too.
        ASSERT_EQ(p.JPEG_MarkerList().Count(), 1);
        EXPECT_EQ(p.JPEG_MarkerList().GetMarkerType(0), 0xE2);
        EXPECT_TRUE(p.HasInputICCProfile());
        EXPECT_EQ(p.IPTC_Info().Count(), 1);
    }
    {
        TIOParams p;
        filled(p);
        p.ResetInfo({ierJPEGMarkers, ierICC});
        EXPECT_EQ(p.JPEG_MarkerList().Count(), 0);
        EXPECT_FALSE(p.HasInputICCProfile());
        // Asking for ICC removes the input profile alone; the output and default profiles say how
        // to convert, not what the file held.
        EXPECT_TRUE(p.HasOutputICCProfile());
        EXPECT_TRUE(p.HasDefaultICCProfile());
    }
    {
        TIOParams p;
        filled(p);
        p.SetEXIF_HasEXIFData(true);
        // Remembered before the reset, so the later checks do not depend on the numbers
        // setEveryValue uses.
        const auto dpi = p.DpiX();
        const auto orientation = p.TIFF_Orientation();
        // Without an argument every kind is forgotten.
        p.ResetInfo();
        EXPECT_TRUE(p.ContainsInfo().empty());
        EXPECT_EQ(p.XMP_Info(), "");
        // The second argument makes the search go below the top level, where the XMP entries are.
        // The Author entry did not come from XMP and stays.
        EXPECT_FALSE(p.Dict().HasKey("dc:format", true));
        EXPECT_TRUE(p.Dict().HasKey("Author"));
        EXPECT_EQ(p.TIFF_DocumentName(), "");
        EXPECT_EQ(p.PDF_Producer(), "");
        EXPECT_EQ(p.WIC_CodecInfo(), TIEWicCodecInfo{});
        EXPECT_EQ(p.DICOM_RescaleSlope(), 1.0);
        EXPECT_EQ(p.EXIF_FNumber(), -1);
        EXPECT_TRUE(p.EXIF_Tags().empty());
        // Coding choices and the resolution are not metadata.
        EXPECT_EQ(p.DpiX(), dpi);
        EXPECT_EQ(p.TIFF_Orientation(), orientation);
        // setEveryValue moved the quality off its default of 80; that it still differs shows the
        // reset did not touch it.
        EXPECT_NE(p.JPEG_Quality(), 80);
        EXPECT_TRUE(p.HasOutputICCProfile());
    }
}

TEST(IOParams, ContainsInfoReportsEachKind) {
    // fill puts the smallest amount of one kind into a new set, and item is the single kind that
    // must then be reported.
    struct Case {
        const char* what;
        void (*fill)(TIOParams&);
        TIEMetaInfoItem item;
    };
    // The limits differ by kind. A single APP1 marker counts, but APP2 markers and DICOM tags
    // count only from two on; an input profile counts as soon as it exists, even empty.
    const Case cases[] = {
        {"annotation blob", [](TIOParams& p) { p.RedodUrIzovo().SetData(std::vector<std::uint8_t>{1}); }, ierAnnotations},
        {"annotation mark", [](TIOParams& p) { p.ImagingAnnot().AddObject(); }, ierAnnotations},
        {"two DICOM tags", [](TIOParams& p) { p.DICOM_Tags().Add({}), p.DICOM_Tags().Add({}); }, ierDicomTags},
        {"EXIF flag", [](TIOParams& p) { p.SetEXIF_HasEXIFData(true); }, ierEXIF},
        {"empty input profile", [](TIOParams& p) { p.InputICCProfile(); }, ierICC},
        {"IPTC record", [](TIOParams& p) { p.IPTC_Info().AddStringItem(2, 5, "T"); }, ierIPTC},
        {"one APP1 marker", [](TIOParams& p) { p.JPEG_MarkerList().AddMarker(0xE1, "x", 1); }, ierJPEGMarkers},
        {"two APP2 markers", [](TIOParams& p) { p.JPEG_MarkerList().AddMarker(0xE2, "x", 1), p.JPEG_MarkerList().AddMarker(0xE2, "y", 1); }, ierJPEGMarkers},
        {"XMP", [](TIOParams& p) { p.SetXMP_Info("<a/>"); }, ierXMP},
        {"PNG text", [](TIOParams& p) { p.PNG_TextValues().push_back("v"); }, ierOtherTextMeta},
        {"page name", [](TIOParams& p) { p.SetTIFF_PageName("p1"); }, ierOtherTextMeta},
        {"TGA author", [](TIOParams& p) { p.SetTGA_Author("me"); }, ierOtherTextMeta},
    };
    for (const Case& c : cases) {
        TIOParams p;
        c.fill(p);
        TIEMetaInfoItems expected;
        expected.include(c.item);
        // The whole set is compared, so a case also fails when a second kind is reported along
        // with the right one.
        EXPECT_EQ(p.ContainsInfo(), expected) << c.what;
    }
    // The other side of those limits: one DICOM tag, one APP2 marker, an annotation list with
    // nothing in it. The item is only there to complete the structure; the loop expects an empty
    // report and does not read it.
    const Case absent[] = {
        {"one DICOM tag", [](TIOParams& p) { p.DICOM_Tags().Add({}); }, ierDicomTags},
        {"empty annotation list", [](TIOParams& p) { p.ImagingAnnot(); }, ierAnnotations},
        {"one APP2 marker", [](TIOParams& p) { p.JPEG_MarkerList().AddMarker(0xE2, "x", 1); }, ierJPEGMarkers},
        {"PDF title", [](TIOParams& p) { p.SetPDF_Title("t"); }, ierOtherTextMeta},
    };
    for (const Case& c : absent) {
        TIOParams p;
        c.fill(p);
        EXPECT_TRUE(p.ContainsInfo().empty()) << c.what;
    }
}

TEST(IOParams, XMPIsMirroredIntoTheDictionary) {
    TIOParams p;
    const std::string xmp = "<x:xmpmeta><rdf:RDF><rdf:Description><dc:title>T</dc:title></rdf:Description></rdf:RDF></x:xmpmeta>";
    p.SetXMP_Info(xmp);
    ASSERT_TRUE(p.Dict().HasKey("XMP"));
    EXPECT_TRUE(p.Dict().HasKey("dc:title", true));
    // The same text again is not parsed again: a hand-made entry survives.
    p.Dict().GetDictionary("XMP").Insert("marker", std::int32_t{1});
    // The marker put in by hand would be lost if the text were parsed again and the entry rebuilt,
    // so its survival shows the equal text was skipped.
    p.SetXMP_Info(xmp);
    EXPECT_TRUE(p.Dict().GetDictionary("XMP").HasKey("marker"));
    // Empty text clears the entry but keeps the key, so the dictionary still has "XMP" with
    // nothing in it.
    p.SetXMP_Info("");
    EXPECT_TRUE(p.Dict().HasKey("XMP"));
    EXPECT_TRUE(p.Dict().GetDictionary("XMP").IsEmpty());
    // Text that parses to nothing adds no entry; a missing key is ignored.
    TIOParams q;
    // Here the key was never made, and the empty text after it must cope with that.
    q.SetXMP_Info("no markup at all");
    EXPECT_FALSE(q.Dict().HasKey("XMP"));
    q.SetXMP_Info("");
    EXPECT_EQ(q.XMP_Info(), "");
}

TEST(IOParams, PaperSizes) {
    TIOParams p;
    // The size name is worked out from the two numbers: 612 by 792 is Letter, and 600 by 800
    // matches nothing.
    p.SetPDF_PaperWidth(612);
    p.SetPDF_PaperHeight(792);
    EXPECT_EQ(p.PDF_PaperSize(), iepLetter);
    p.SetPDF_PaperWidth(600);
    p.SetPDF_PaperHeight(800);
    EXPECT_EQ(p.PDF_PaperSize(), iepUnknown);
    // 0 by 0 means automatic for PDF but has no meaning for PostScript, which reports it as
    // unknown.
    p.SetPDF_PaperWidth(0);
    p.SetPDF_PaperHeight(0);
    p.SetPS_PaperWidth(0);
    p.SetPS_PaperHeight(0);
    EXPECT_EQ(p.PDF_PaperSize(), iepAuto);
    EXPECT_EQ(p.PS_PaperSize(), iepUnknown);

    p.SetPDF_PaperSize(iepAuto);  // no size of its own: nothing changes
    EXPECT_EQ(p.PDF_PaperWidth(), 0);
    // Ledger lies on its side, so its width is the larger number.
    p.SetPDF_PaperSize(iepLedger);
    EXPECT_EQ(p.PDF_PaperWidth(), 1224);
    EXPECT_EQ(p.PDF_PaperHeight(), 792);
    p.SetPS_PaperSize(iepA3);
    EXPECT_EQ(p.PS_PaperSize(), iepA3);
    // Neither name has a size, so the A3 height of 1190 has to remain after both calls.
    p.SetPS_PaperSize(iepAuto);
    p.SetPS_PaperSize(iepUnknown);
    EXPECT_EQ(p.PS_PaperHeight(), 1190);
}

TEST(IOParams, OptimizeLoadingParams) {
    TIOParams p;
    // For a small target the fast ways are chosen: embedded thumbnails, half-size RAW and the
    // quick DCT, since 100 + 100 is below 500.
    p.OptimizeLoadingParams(100, 100, true);
    EXPECT_EQ(p.JPEG_Scale(), ioJPEG_AUTOCALC);
    EXPECT_TRUE(p.JPEG_GetExifThumbnail());
    EXPECT_TRUE(p.GetThumbnail());
    EXPECT_TRUE(p.RAW_GetExifThumbnail());
    EXPECT_EQ(p.JPEG_DCTMethod(), ioJPEG_IFAST);
    EXPECT_EQ(p.J2000_Reduce(), -1);
    EXPECT_TRUE(p.RAW_HalfSize());
    EXPECT_EQ(p.RAW_EmbeddedJpegLoading(), ierlScaled);
    EXPECT_EQ(p.RAW_EmbeddedJpegMinWidth(), 100);
    EXPECT_TRUE(p.IEN_GetThumbnail());

    // The same set is used again, so the call also has to switch off what the first one turned on.
    p.OptimizeLoadingParams(300, 250, true);
    EXPECT_FALSE(p.JPEG_GetExifThumbnail());
    EXPECT_EQ(p.JPEG_DCTMethod(), ioJPEG_ISLOW);  // 300 + 250 >= 500
    EXPECT_FALSE(p.IEN_GetThumbnail());

    // A target of 0 by 0 asks for the full picture and must undo every shortcut, down to the
    // smallest embedded JPEG width, which goes from 100 back to 800.
    p.OptimizeLoadingParams(0, 0, true);
    EXPECT_EQ(p.JPEG_Scale(), ioJPEG_FULLSIZE);
    EXPECT_FALSE(p.JPEG_GetExifThumbnail());
    EXPECT_EQ(p.JPEG_DCTMethod(), ioJPEG_ISLOW);
    EXPECT_EQ(p.J2000_Reduce(), 0);
    EXPECT_FALSE(p.RAW_GetEmbeddedJpeg());
    EXPECT_EQ(p.RAW_EmbeddedJpegMinWidth(), 800);
    // The target size is used for choosing only and does not become the set's own size.
    EXPECT_EQ(p.Width(), 0);
    EXPECT_EQ(p.Height(), 0);
}

TEST(IOParams, AssignCompressionInfoCopiesOnlyCodingChoices) {
    TIOParams src, dst;
    setEveryValue(src);
    dst.AssignCompressionInfo(src);
    EXPECT_EQ(dst.TIFF_Compression(), src.TIFF_Compression());
    EXPECT_EQ(dst.JPEG_Quality(), src.JPEG_Quality());
    EXPECT_EQ(dst.J2000_Quality(), src.J2000_Quality());
    EXPECT_EQ(dst.DICOM_J2000Rate(), src.DICOM_J2000Rate());
    EXPECT_EQ(dst.TIFF_Orientation(), src.TIFF_Orientation());
    // The EXIF orientation follows the TIFF one, because the two are linked; it is not a coding
    // choice copied for itself.
    EXPECT_EQ(dst.EXIF_Orientation(), src.TIFF_Orientation());
    EXPECT_EQ(dst.TIFF_LZWCompFunc(), src.TIFF_LZWCompFunc());
    // What the source had as file name, index 4 and IPTC record does not come along.
    EXPECT_EQ(dst.FileName(), "");
    EXPECT_EQ(dst.ImageIndex(), 0);
    EXPECT_EQ(dst.IPTC_Info().Count(), 0);
    EXPECT_EQ(dst.DpiX(), 300);
}

TEST(IOParams, SmallAccessors) {
    TIOParams p;
    // One bit gray changes the sample layout but leaves the JPEG colour space at YCbCr; the 8-bit
    // gray below is what sets it to gray levels.
    p.UpdateBPSAndSPP(ie1g);
    EXPECT_EQ(p.BitsPerSample(), 1);
    EXPECT_EQ(p.SamplesPerPixel(), 1);
    EXPECT_EQ(p.JPEG_ColorSpace(), ioJPEG_YCbCr);
    p.UpdateBPSAndSPP(ie8g);
    EXPECT_EQ(p.BitsPerSample(), 8);
    EXPECT_EQ(p.JPEG_ColorSpace(), ioJPEG_GRAYLEV);

    // There are four values, 0 to 3. Writing outside them does nothing, and reading there gives 0.
    p.SetRAW_UserWhiteBalance(4, 9.0);
    p.SetRAW_UserWhiteBalance(-1, 9.0);
    EXPECT_EQ(p.RAW_UserWhiteBalance(4), 0.0);
    EXPECT_EQ(p.RAW_UserWhiteBalance(-1), 0.0);

    // The file type decides where the delay is kept, so it is set first. GIF counts in hundredths
    // of a second: 125 ms become 12 and read back as 120. AVI keeps the 40 ms exactly, and TIFF
    // has no delay and gives 0.
    p.SetFileType(ftGIF);
    p.SetImageDelayTime(125);
    EXPECT_EQ(p.GIF_DelayTime(), 12);
    EXPECT_EQ(p.ImageDelayTime(), 120);
    p.SetFileType(ftAVI);
    p.SetImageDelayTime(40);
    EXPECT_EQ(p.ImageDelayTime(), 40);
    p.SetFileType(ftTIFF);
    p.SetImageDelayTime(99);
    EXPECT_EQ(p.ImageDelayTime(), 0);
}

namespace ie {
namespace {

TEST(ColorManagedRows, RowsGoFromTheInputProfileToTheOutputProfileWhileEnabled) {
    auto& s = IEGlobalSettings();
    // The switch is process-wide. It is put back on the last line, which is reached even after a
    // failure because the checks in between are EXPECTs.
    const bool saved = s.EnableCMS();
    TIOParams p;
    EXPECT_EQ(p.OutputICCProfile().Description(), "sRGB IEC61966-2.1");
    p.InputICCProfile().Assign_AdobeRGB1998();
    const std::uint8_t green[3] = {0, 200, 0};  // b, g, r
    std::uint8_t plain[3] = {}, managed[3] = {};
    s.SetEnableCMS(false);
    // With colour management off the profiles in p are ignored and the pixel passes through
    // unchanged.
    IEConvertColorRow(green, iecmsBGR, plain, iecmsBGR, 1, &p);
    EXPECT_EQ(plain[1], 200);
    s.SetEnableCMS(true);
    IEConvertColorRow(green, iecmsBGR, managed, iecmsBGR, 1, &p);
    // The Adobe RGB green lies outside what sRGB can show, so red is held at about 0 and green
    // comes out higher than 200.
    EXPECT_LT(managed[2], 10);
    EXPECT_GT(managed[1], 200);  // Adobe RGB green is wider than sRGB green
    // A profile already applied to the pixels is not applied again.
    p.InputICCProfile().FreeTransform();
    std::uint8_t again[3] = {};
    // Same pixel, same switch: only the freed transform differs from the call before, and now the
    // 200 has to stay as it is.
    IEConvertColorRow(green, iecmsBGR, again, iecmsBGR, 1, &p);
    EXPECT_EQ(again[1], 200);
    s.SetEnableCMS(saved);
}

}  // namespace
}  // namespace ie
