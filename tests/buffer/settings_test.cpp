/*
 * Checks the program-wide settings object: its starting values, its creation on first use, the
 * rules its setters apply and the choice of message language. Tests that go through
 * IEGlobalSettings use a fixture that destroys the shared object before and after, because a value
 * changed in one test would otherwise show up in the next. The language tests mostly build an
 * object of their own instead, set a locale name on it and read back the resulting language.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "image/buffer/iesettings.h"
#include "image/formats/tiff/codec/ielzw.h"

using namespace ie;

namespace {

// Each test works on a fresh object, as the program does after start-up.
class Settings : public ::testing::Test {
protected:
    // Destroying it here as well as afterwards covers a shared object created earlier by tests
    // that do not use this fixture.
    void SetUp() override { DestroySingletonInstance(); }
    void TearDown() override { DestroySingletonInstance(); }
};

// Brings enumeration values to the one integer type that the table of defaults uses, so they can
// stand beside counts and flags.
template <typename E>
std::int64_t ord(E e) {
    return static_cast<std::int64_t>(e);
}

}  // namespace

TEST_F(Settings, DefaultsAtCreation) {
    const TIEDirozIzGlobalSettings& s = IEGlobalSettings();
    struct Case {
        const char* name;
        std::int64_t actual, expected;
    };
    const TIOParamDefaults& d = s.IOParamDefaults();
    // Codec functions are compared first and entered as true or false, since a function pointer
    // does not fit the integer columns. The values are read while the table is built, before
    // anything is changed.
    const std::vector<Case> cases = {
        {"MsgLanguage", ord(s.MsgLanguage()), ord(msSystem)},
        {"DefaultCoresCount", s.DefaultCoresCount(), -1},
        {"OpSys", ord(s.OpSys()), ord(ieosUnknown)},
        {"UnicodeOS", s.UnicodeOS(), true},
        {"DefaultResampleFilter", ord(s.DefaultResampleFilter()), ord(rfFastLinear)},
        {"DefMinFileSize", s.DefMinFileSize(), -1},
        {"AutoLocateOnDisk", s.AutoLocateOnDisk(), true},
        {"AutoFragmentBitmap", s.AutoFragmentBitmap(), true},
        {"UseGDIPlus", s.UseGDIPlus(), true},
        {"SystemColors", s.SystemColors(), 32},
        {"SystemDPIX", s.SystemDPIX(), 96},
        {"SystemDPIY", s.SystemDPIY(), 96},
        {"DefaultDPIX", s.DefaultDPIX(), 300},
        {"DefaultDPIY", s.DefaultDPIY(), 300},
        {"DefTIFF_LZWDECOMPFUNC", s.DefTIFF_LZWDECOMPFUNC() == &IETIFFLZWDecompress, true},
        {"DefTIFF_LZWCOMPFUNC", s.DefTIFF_LZWCOMPFUNC() == &IETIFFLZWCompress, true},
        {"FileFormatCount", s.FileFormatCount(), 0},
        {"UseCMYKProfile", s.UseCMYKProfile(), true},
        {"UseDefaultFileExists", s.UseDefaultFileExists(), false},
        {"EnableCMS", s.EnableCMS(), false},
        {"ColorReductionAlgorithm", s.ColorReductionAlgorithm(), -1},
        {"ColorReductionQuality", s.ColorReductionQuality(), -1},
        {"ObjectsTIFFTag", s.ObjectsTIFFTag(), 40101},
        {"UseRelativeStreams", s.UseRelativeStreams(), false},
        {"RedToGrayCoef", s.RedToGrayCoef(), 21},
        {"GreenToGrayCoef", s.GreenToGrayCoef(), 71},
        {"BlueToGrayCoef", s.BlueToGrayCoef(), 8},
        {"EXIFInteroperabilityIndexUsage", ord(s.EXIFInteroperabilityIndexUsage()), ord(ieiiApplyAndReset)},
        {"EXIFMakerNotesHandling", ord(s.EXIFMakerNotesHandling()), ord(iemhDecodeOrDiscardRaw)},
        {"ApplyColorProfileOnRendering", s.ApplyColorProfileOnRendering(), true},
        {"ImageProcMaxThreads", s.ImageProcMaxThreads(), 4},
        {"ImageProcThreadsMinSize", s.ImageProcThreadsMinSize(), 65536},
        {"JPEG2000SliceMemoryThreshold", s.JPEG2000SliceMemoryThreshold(), 300000000},
        {"ThumbnailSize", s.ThumbnailSize(), 250},
        {"DefaultLayerShape", ord(s.DefaultLayerShape()), ord(iesEllipse)},
        {"DefaultLayerEnableFormatting", s.DefaultLayerEnableFormatting(), false},
        {"DefaultMeasureUnit", ord(s.DefaultMeasureUnit()), ord(ieuPixels)},
        {"IEVectBeingUsed", s.IEVectBeingUsed(), false},
        {"BufferedReadStreamSize", s.BufferedReadStreamSize(), 1024},
        {"MMX", s.MMX(), false},
        {"LayerShadowAlphaThreshold", s.LayerShadowAlphaThreshold(), 50},
        {"EnableAdjustOrientation", d.EnableAdjustOrientation, false},
        {"RAW_AutoAdjustColors", d.RAW_AutoAdjustColors, false},
        {"RAW_HalfSize", d.RAW_HalfSize, false},
        {"RAW_GetEmbeddedJpeg", d.RAW_GetEmbeddedJpeg, false},
        {"RAW_EmbeddedJpegMinWidth", d.RAW_EmbeddedJpegMinWidth, 800},
        {"RAW_EmbeddedJpegMinHeight", d.RAW_EmbeddedJpegMinHeight, 800},
        {"RAW_EmbeddedJpegLoading", ord(d.RAW_EmbeddedJpegLoading), ord(ierlDefault)},
        {"RAW_Interpolation", ord(d.RAW_Interpolation), ord(ieRAWInterpolationLinear)},
        {"RAW_QuickInterpolate", d.RAW_QuickInterpolate, true},
        {"RAW_UseAutoWB", d.RAW_UseAutoWB, false},
        {"RAW_UseCameraWB", d.RAW_UseCameraWB, false},
        {"JPEG_DCTMethod", ord(d.JPEG_DCTMethod), ord(ioJPEG_ISLOW)},
        {"JPEG_Quality", d.JPEG_Quality, 80},
        {"JPEG_Scale", ord(d.JPEG_Scale), ord(ioJPEG_FULLSIZE)},
        {"PSD_LoadLayers", d.PSD_LoadLayers, false},
        {"DICOM_Range", ord(d.DICOM_Range), ord(iedrAdjust)},
    };
    // The checks do not stop at the first difference, and the name tells which setting is off.
    for (const Case& c : cases) EXPECT_EQ(c.actual, c.expected) << c.name;

    for (const std::string* text : {&s.DefTempPath(), &s.ProxyAddress(), &s.ProxyUser(), &s.ProxyPassword(),
                                    &s.StoredWICFileTypes(), &s.DefaultLayerText(), &s.DLLLoadingLog()}) {
        EXPECT_TRUE(text->empty());
    }
    EXPECT_EQ(s.FileFormats(), nullptr);
    // Looking up an entry must work even while there is no list at all.
    EXPECT_EQ(s.GetFileFormat(0), nullptr);
    EXPECT_EQ(s.LayerFastDrawingEffects(),
              TIELayerFastDrawingEffects({ieleNoAntiAlias, ieleNoImageFilters, ieleNoFeathering, ieleNoRotationFilter,
                                          ieleNoSoftShadows, ieleNoUpdateWhileSizing}));
}

// Two different settings are changed between the calls, so a second call that quietly built or
// reset the object would be caught by value as well as by address.
TEST_F(Settings, SecondCallReturnsSameObjectWithoutReset) {
    TIEDirozIzGlobalSettings& first = IEGlobalSettings();
    first.SetDefaultDPIX(72);
    first.SetDefTempPath("/tmp/work/");
    TIEDirozIzGlobalSettings& second = IEGlobalSettings();
    EXPECT_EQ(&first, &second);
    EXPECT_EQ(second.DefaultDPIX(), 72);
    EXPECT_EQ(second.DefTempPath(), "/tmp/work/");
}

TEST_F(Settings, FirstUseFromManyThreadsCreatesOneObject) {
    // Sized in advance, so each thread writes to its own slot and the vector never moves its
    // storage while they run.
    std::vector<TIEDirozIzGlobalSettings*> seen(8, nullptr);
    std::vector<std::thread> threads;
    // The index is captured by value because the loop goes on changing it while the threads start.
    // The fixture has removed the object, so these calls compete to create it.
    for (std::size_t i = 0; i < seen.size(); ++i) threads.emplace_back([&seen, i] { seen[i] = &IEGlobalSettings(); });
    // The slots may be read only after the threads have ended; joining also makes their writes
    // visible here.
    for (auto& t : threads) t.join();
    for (auto* p : seen) EXPECT_EQ(p, &IEGlobalSettings());
}

TEST_F(Settings, DestroyedObjectIsRecreatedWithDefaults) {
    IEGlobalSettings().SetRedToGrayCoef(30);
    // References obtained earlier are dead after this call, which is why the object is fetched
    // again instead of being kept in a variable.
    DestroySingletonInstance();
    EXPECT_EQ(IEGlobalSettings().RedToGrayCoef(), 21);
}

TEST_F(Settings, MaxThreadsBelowOneIsStoredAsOne) {
    TIEDirozIzGlobalSettings& s = IEGlobalSettings();
    // 0 and -5 are raised to 1, while 1 and 7 pass through unchanged, so the lower limit itself is
    // covered.
    for (const auto& [in, out] : {std::pair{0, 1}, {-5, 1}, {1, 1}, {7, 7}}) {
        s.SetImageProcMaxThreads(in);
        EXPECT_EQ(s.ImageProcMaxThreads(), out) << in;
    }
}

namespace {
// Counts how often the settings ask for the codec library. It outlives a single test, so it is set
// to zero before use.
int gCodecAsks = 0;
// The comma operator counts the call first and then returns the value after it.
bool codecMissing() { return ++gCodecAsks, false; }
bool codecPresent() { return ++gCodecAsks, true; }
}  // namespace

TEST_F(Settings, WICFileTypesFollowCodecLibrary) {
    TIEDirozIzGlobalSettings& s = IEGlobalSettings();
    // Before a function is supplied, the list is the same as when the library is reported missing.
    EXPECT_EQ(s.WICFileTypes(), "*.JPG;*.JPEG;*.JPE;*.JIF;*.JFIF;*.PNG;");
    gCodecAsks = 0;
    s.SetCodecLibAvailableFunc(codecMissing);
    EXPECT_EQ(s.WICFileTypes(), "*.JPG;*.JPEG;*.JPE;*.JIF;*.JFIF;*.PNG;");
    // Two questions are counted for supplying the function and one read of the list, so the answer
    // is not remembered after the first.
    EXPECT_EQ(gCodecAsks, 2);
    s.SetCodecLibAvailableFunc(codecPresent);
    EXPECT_EQ(s.WICFileTypes(), "");
    // Once the library is reported present, the text that was set is returned in place of the
    // built-in list.
    s.SetWICFileTypes("*.TIF;");
    EXPECT_EQ(s.WICFileTypes(), "*.TIF;");
}

TEST_F(Settings, FileFormatRegistryEntries) {
    TIEDirozIzGlobalSettings& s = IEGlobalSettings();
    auto list = std::make_unique<TIEFileFormatList>();
    list->push_back(std::make_unique<TIEFileFormatInfo>(TIEFileFormatInfo{1, "TIFF Image", "TIFF;TIF", true, 0}));
    list->push_back(std::make_unique<TIEFileFormatInfo>(TIEFileFormatInfo{3, "JPEG Image", "JPEG;JPG", true, 0}));
    // The list is moved in, so the settings object owns it and its entries from here on, and the
    // local pointer is empty.
    s.SetFileFormats(std::move(list));
    EXPECT_EQ(s.FileFormatCount(), 2);
    // A failed check ends the test here, because the next line reads through the pointer.
    ASSERT_NE(s.GetFileFormat(1), nullptr);
    // The argument is a position, not a file type: position 1 holds the entry whose type is 3.
    EXPECT_EQ(s.GetFileFormat(1)->FileType, 3);
    // Position 2 is one past the end and -1 lies before the start; both give null rather than
    // reading outside the list.
    EXPECT_EQ(s.GetFileFormat(2), nullptr);
    EXPECT_EQ(s.GetFileFormat(-1), nullptr);
    // Handing over a null list takes the registry away, and the count has to cope with that.
    s.SetFileFormats(nullptr);
    EXPECT_EQ(s.FileFormatCount(), 0);
}

TEST(MsgLanguage, SystemLanguageFromLocale) {
    struct Case {
        const char* locale;
        TMsgLanguage current;
        bool english;
    };
    // Where a language has variants, the region decides: zh_TW and zh_CN give different results,
    // and zh_HK leaves msSystem. An encoding after a dot or a modifier after @ is ignored. Some
    // codes map to another name, as nb does to Norwegian. For uk the current language falls back
    // to English, yet it is not reported as English.
    for (const Case& c : {Case{"de_DE.UTF-8", msGerman, false},
                          {"en_US.UTF-8", msEnglish, true},
                          {"C", msEnglish, true},
                          {"POSIX", msEnglish, true},
                          {"zh_TW.UTF-8", msChineseTraditionalBig5, false},
                          {"zh_CN", msChinese, false},
                          {"zh_HK", msSystem, false},
                          {"nb_NO.UTF-8", msNorwegian, false},
                          {"hr_HR", msSerbian, false},
                          {"fa_IR", msFarsi, false},
                          {"sv_SE@euro", msSwedish, false},
                          {"uk_UA.UTF-8", msEnglish, false},
                          {"", msEnglish, false}}) {
        // A new object for each case still has its language at msSystem, so the locale name
        // decides the outcome.
        TIEDirozIzGlobalSettings s;
        s.SetSystemLocaleName(c.locale);
        EXPECT_EQ(s.CurrentMsgLanguage(), c.current) << c.locale;
        EXPECT_EQ(s.MsgLanguage_IsEnglish(), c.english) << c.locale;
    }
}

TEST(MsgLanguage, ExplicitLanguageAndChangeNotice) {
    TIEDirozIzGlobalSettings s;
    s.SetSystemLocaleName("en_GB.UTF-8");
    std::vector<TMsgLanguage> told;
    s.SetOnMsgLanguageChange([&told](TMsgLanguage l) { told.push_back(l); });
    s.SetMsgLanguage(msFrench);
    // Setting the language already in force sends no notice, so two entries are expected after
    // three calls.
    s.SetMsgLanguage(msFrench);
    s.SetMsgLanguage(msEnglish);
    EXPECT_EQ(told, (std::vector<TMsgLanguage>{msFrench, msEnglish}));
    EXPECT_TRUE(s.MsgLanguage_IsEnglish());
    s.SetMsgLanguage(msItalian);
    // A language set explicitly takes precedence over the en_GB locale given at the start.
    EXPECT_EQ(s.CurrentMsgLanguage(), msItalian);
    EXPECT_FALSE(s.MsgLanguage_IsEnglish());
}

TEST(MsgLanguage, OfferedLanguages) {
    const auto all = TIEDirozIzGlobalSettings::GetLanguages(false);
    // Has to hold before element 4 is read, so a wrong size ends the test.
    ASSERT_EQ(all.size(), 25u);
    EXPECT_EQ(all.front(), msSystem);
    EXPECT_EQ(all[4], msChineseTraditionalBig5);
    EXPECT_EQ(all.back(), msTurkish);
    // The shorter list keeps the order of the full one at the places checked above: msSystem
    // first, msChineseTraditionalBig5 at index 4 and msTurkish last. The comparison is by
    // position, so a language added in the middle has to be entered here at the same place.
    EXPECT_EQ(TIEDirozIzGlobalSettings::GetLanguages(true),
              (std::vector<TMsgLanguage>{msSystem, msEnglish, msArabic, msChinese, msChineseTraditionalBig5, msDutch,
                                         msFrench, msGerman, msGreek, msItalian, msJapanese, msKorean, msPortuguese,
                                         msRussian, msSpanish, msTurkish}));
}
