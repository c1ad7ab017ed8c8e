// The page steps on a view: resizing by every kind of method, fitting into a
// box, orientation, and the output parameters the settings give.
#include <gtest/gtest.h>

#include <tuple>

#include "image/buffer/iebitmap.h"
#include "image/io/iedirozizio.h"
#include "image/io/ioparams.h"
#include "image/layers/iedirozizview.h"
#include "image/proc/ieproc.h"
#include "job/jobsettingstable.h"
#include "job/jobtext.h"
#include "tests/job/jobtestrows.h"

namespace folio::job {
namespace {

using test::JobFixture;

struct Page {
    ie::TDirozIzView view;
    Page(int w, int h, ie::TIEPixelFormat format = ie::ie24RGB) {
        view.IEBitmap()->Allocate(w, h, format);
        // Black all over, so a single coloured pixel set by a test stands out, and a page left
        // untouched holds no colour.
        view.IEBitmap()->Fill(0);
        view.Update();
    }
    // The size is read from the view rather than from the bitmap, so it shows what the page steps
    // leave for whoever uses the view next.
    std::string Size() {
        return std::to_string(view.CurrentImageWidth()) + "x" + std::to_string(view.CurrentImageHeight());
    }
};

TEST(PageSteps, ResizingMethods) {
    struct Case {
        const char* method;
        int w, h;
        const char* size;
    } cases[] = {
        {"As Is", 100, 60, "100x60"},
        {"By Paper Size", 100, 60, "100x60"},
        {"something else", 100, 60, "100x60"},
        {"5x", 100, 60, "500x300"},
        {"1/2x", 101, 61, "50x30"},      // 50.5 and 30.5 round to even
        {"1/4x", 102, 62, "26x16"},      // 25.5 to 26, 15.5 to 16
        {"3/4x", 102, 62, "76x46"},      // 76.5 to 76, 46.5 to 46
        {"1.5x", 101, 61, "152x92"},     // 151.5 to 152, 91.5 to 92
        {"2/3x", 300, 150, "200x100"},
        {"1/3x", 300, 150, "100x50"},
    };
    // Factor methods multiply both sides and round halves to the even number. A text that names no
    // method leaves the page as it is.
    for (const Case& c : cases) {
        JobFixture f;
        f.settings.SetText("resizingmethod", c.method);
        Page p(c.w, c.h);
        f.job.resizepage(p.view);
        EXPECT_EQ(p.Size(), c.size) << c.method;
        // A line is logged exactly when the size changed, so the log is empty for "As Is" and for
        // unknown methods.
        EXPECT_EQ(f.job.Log().empty(), p.Size() == std::to_string(c.w) + "x" + std::to_string(c.h)) << c.method;
    }
}

TEST(PageSteps, PercentageAndBoxesAndPdfPagesKeepTheirPixels) {
    JobFixture f;
    f.settings.SetText("resizingmethod", "By Percentage");
    f.settings.SetText("percentage", "150");
    Page p(333, 201);
    f.job.resizepage(p.view);
    // Percentages cut the fraction off where the factor methods round: 333 x 1.5 is 499.5 and 201
    // x 1.5 is 301.5, giving 499x301. Sharing one rounding between the two would change these
    // sizes.
    EXPECT_EQ(p.Size(), "499x301");
    ASSERT_EQ(f.job.Log().size(), 1u);
    // The text is compared whole, including the two blanks before the height.
    EXPECT_EQ(f.job.Log()[0], "Resizing from 333 x 201 to 499 x  301");
    f.settings.SetText("percentage", "many");
    Page q(10, 8);
    f.job.resizepage(q.view);
    EXPECT_EQ(q.Size(), "50x40") << "a percentage that is no number is the initial 500";

    struct Box {
        const char* mw;
        const char* mh;
        bool keep;
        int w, h;
        const char* size;
    } boxes[] = {
        {"1000", "1000", true, 3000, 2000, "1000x667"},
        {"1000", "1000", true, 2000, 3000, "667x1000"},
        {"1000", "1000", true, 800, 600, "800x600"},
        {"1000", "1000", false, 800, 600, "1000x1000"},
        {"0", "500", true, 800, 600, "800x600"},
        {"-5", "500", true, 800, 600, "800x600"},
        {"0", "300", false, 800, 600, "800x300"},
    };
    // With the ratio kept, a page is only ever shrunk until both sides fit: 3000x2000 takes a
    // third, and 666.7 rounds to 667. A bound of zero or less then switches resizing off. Without
    // the ratio each side is set to its bound, even upwards, and a zero bound leaves that side
    // alone, as in 800x300.
    for (const Box& b : boxes) {
        JobFixture g;
        g.settings.SetText("resizingmethod", "Downsize by Pixels");
        g.settings.SetText("maxwidth", b.mw);
        g.settings.SetText("maxheight", b.mh);
        g.settings.SetChecked("keepratioaspect", b.keep);
        Page q(b.w, b.h);
        g.job.resizepage(q.view);
        EXPECT_EQ(q.Size(), b.size) << b.mw << " " << b.mh << " " << b.keep << " " << b.w << "x" << b.h;
    }

    JobFixture pdf;
    pdf.settings.SetText("imageformat", std::string(kModeMergePDF));
    pdf.settings.SetText("resizingmethod", "2x");
    Page a4(1240, 1754);
    // The resolution is set before resizing so that a step which fitted the page to a paper size
    // would show up, both in the pixel size and as a second log line.
    a4.view.IO().Params().SetDpi(300);
    pdf.job.resizepage(a4.view);
    EXPECT_EQ(a4.Size(), "2480x3508") << "doubled, and kept at its resolution for PDF output";
    ASSERT_EQ(pdf.job.Log().size(), 1u) << "only the method's change is logged";
}

TEST(PageSteps, Orientation) {
    struct Case {
        const char* text;
        const char* size;
        int x, y;  // where the source's top-left pixel goes
    } cases[] = {
        {"As Is", "4x2", 0, 0},
        {"Rotate Clockwise 90°", "2x4", 1, 0},
        {"Rotate CounterClockwise 90°", "2x4", 0, 3},
        {"Rotate 180°", "4x2", 3, 1},
        {"Flip Left", "4x2", 3, 0},
        {"Flip Down", "4x2", 0, 1},
    };
    // Four of the six results are 4x2, so the size alone cannot tell them apart; the marked
    // pixel's place does. A clockwise quarter turn takes the top-left corner to the top right,
    // which is (1,0) on a page of 2x4.
    for (const Case& c : cases) {
        JobFixture f;
        f.settings.SetText("ImageOrientation", c.text);
        Page p(4, 2);
        // One red pixel on a black page marks the corner that is followed.
        p.view.IEBitmap()->SetPixels(0, 0, ie::TRGB{.b = 0, .g = 0, .r = 255});
        f.job.orientpage(p.view);
        EXPECT_EQ(p.Size(), c.size) << c.text;
        const ie::TRGB moved = p.view.IEBitmap()->GetPixels(c.x, c.y);
        EXPECT_EQ(moved.r, 255) << c.text;
    }
}

TEST(PageSteps, OutputParameters) {
    JobFixture f;  // defaults: merged TIFF, "As Is" compression, "1 Bit" depth
    Page p(8, 8);
    auto& params = p.view.IO().Params();
    // The keepiptcheader setting is left at its default here, so setsaveparams drops this record;
    // the count at the end of the first part is zero.
    params.IPTC_Info().AddStringItem(2, 5, "kept?");
    params.SetTIFF_PhotometInterpret(ie::ioTIFF_YCBCR);
    TJobPage unknown;
    // Stands for a source whose compression could not be told, which matters only because "As Is"
    // would otherwise carry it over.
    unknown.Compression = ie::ioTIFF_UNKNOWN;
    f.job.setsaveparams(p.view, unknown);
    EXPECT_EQ(params.TIFF_Compression(), ie::ioTIFF_G4FAX) << "unknown as-is becomes G4";
    EXPECT_EQ(params.BitsPerSample(), 1);
    EXPECT_EQ(params.SamplesPerPixel(), 1);
    EXPECT_EQ(params.TIFF_ZIPCompression(), 1);
    EXPECT_EQ(params.TIFF_JPEGColorSpace(), ie::ioJPEG_YCbCr);
    EXPECT_EQ(params.JPEG_Quality(), 75);
    EXPECT_EQ(params.PNG_Compression(), 7);
    EXPECT_DOUBLE_EQ(params.J2000_Rate(), 0.75);
    EXPECT_TRUE(params.JPEG_OptimalHuffman());
    EXPECT_FALSE(params.JPEG_Progressive());
    EXPECT_TRUE(params.EXIF_HasEXIFData());
    EXPECT_EQ(params.Dpi(), 72);
    EXPECT_EQ(params.TIFF_PhotometInterpret(), ie::ioTIFF_YCBCR) << "\"As Is\" keeps the loaded value";
    EXPECT_EQ(params.IPTC_Info().Count(), 0);

    struct Case {
        const char* compression;
        const char* depth;
        ie::TIOTIFFCompression want;
        int samples, bits;
    } cases[] = {
        {"LZW", "24 Bits", ie::ioTIFF_LZW, 3, 8},        {"ZIP", "48 Bits", ie::ioTIFF_ZIP, 3, 16},
        {"Deflate", "8 Bits", ie::ioTIFF_DEFLATE, 1, 8}, {"Packbits", "4 Bits", ie::ioTIFF_PACKBITS, 1, 4},
        {"None", "2 Bits", ie::ioTIFF_UNCOMPRESSED, 1, 2}, {"CCITT G3", "24 Bits", ie::ioTIFF_G3FAX2D, 1, 1},
        {"CCITT G1", "As Is", ie::ioTIFF_CCITT1D, 1, 1}, {"JPEG v6", "As Is", ie::ioTIFF_OLDJPEG, 3, 8},
        {"nonsense", "24 Bits", ie::ioTIFF_G4FAX, 3, 8},
    };
    // The compression can overrule the depth: the CCITT kinds hold one bit, so "CCITT G3" with "24
    // Bits" still gives one sample of one bit. The others follow the depth, "48 Bits" being three
    // samples of 16. An unknown compression falls back to G4 but keeps the chosen 24 bits.
    for (const Case& c : cases) {
        JobFixture g;
        g.settings.SetText("tiffcompression", c.compression);
        g.settings.SetText("colordepth", c.depth);
        Page q(8, 8);
        // The empty braces pass a default TJobPage, so the result depends on the settings alone.
        g.job.setsaveparams(q.view, {});
        auto& qp = q.view.IO().Params();
        EXPECT_EQ(qp.TIFF_Compression(), c.want) << c.compression;
        EXPECT_EQ(qp.SamplesPerPixel(), c.samples) << c.compression << " " << c.depth;
        EXPECT_EQ(qp.BitsPerSample(), c.bits) << c.compression << " " << c.depth;
        // 16 bits a sample need a page that holds them.
        EXPECT_EQ(q.view.IEBitmap()->PixelFormat() == ie::ie48RGB, c.bits == 16) << c.compression << " " << c.depth;
    }
}

TEST(PageSteps, OutputParametersOutsideTiffModes) {
    JobFixture f;
    f.settings.SetText("imageformat", std::string(kModeSingleJPEG));
    // Differs from the page's own 150 so that the check below can tell whether the setting was
    // applied.
    f.settings.SetText("dotsperinch", "600");
    f.settings.SetChecked("grayscale", true);
    f.settings.SetChecked("keepiptcheader", true);
    // No PNG level is set in this test, yet it comes out as 9 with a quality of 90, where the
    // default quality of 75 goes with 7.
    f.settings.SetText("jpegquality", "90");
    f.settings.SetText("progressivejpeg", "true");
    Page p(8, 8);
    auto& params = p.view.IO().Params();
    params.SetDpi(150);
    params.IPTC_Info().AddStringItem(2, 5, "kept");
    f.job.setsaveparams(p.view, {});
    EXPECT_EQ(params.Dpi(), 150) << "depth and resolution are TIFF-mode settings";
    // Gray Scale holds in every mode: the page becomes one gray sample.
    EXPECT_EQ(params.SamplesPerPixel(), 1);
    EXPECT_EQ(params.JPEG_ColorSpace(), ie::ioJPEG_GRAYLEV);
    EXPECT_EQ(p.view.IEBitmap()->PixelFormat(), ie::ie8g);
    EXPECT_EQ(params.IPTC_Info().Count(), 1);
    EXPECT_EQ(params.JPEG_Quality(), 90);
    EXPECT_EQ(params.PNG_Compression(), 9);
    EXPECT_TRUE(params.JPEG_Progressive());
}

// The profile's copyright and author replace the source's in the EXIF
// field, the XMP packet and the IPTC records alike; left empty (or blank)
// they keep all three; a row's empty cells keep the source's texts.
TEST(PageSteps, ProfileTextsReplaceTheSourcesOnlyWhenSet) {
    // A small packet with the two elements the profile can replace: the rights as a list of
    // language alternatives and the creator as an ordered list. Their texts differ, so a mix-up
    // would show.
    const std::string packet =
        "<x:xmpmeta xmlns:x='adobe:ns:meta/'><rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'>"
        "<rdf:Description rdf:about='' xmlns:dc='http://purl.org/dc/elements/1.1/'><dc:rights><rdf:Alt>"
        "<rdf:li xml:lang='x-default'>(c) Source</rdf:li></rdf:Alt></dc:rights><dc:creator><rdf:Seq>"
        "<rdf:li>Src Author</rdf:li></rdf:Seq></dc:creator></rdf:Description></rdf:RDF></x:xmpmeta>";
    for (const char* given : {"", "  ", "(c) Profile"}) {
        JobFixture f;
        f.settings.SetText("copyrighttag", given);
        f.settings.SetText("pdfauthorname", given);
        // Needed for the IPTC checks: with this off, setsaveparams would clear the records before
        // they could be compared.
        f.settings.SetChecked("keepiptcheader", true);
        const auto row = f.Add("/in/photo.jpg", "1", "1");
        Page p(8, 8);
        auto& params = p.view.IO().Params();
        params.SetEXIF_Copyright("(c) Source");
        params.SetEXIF_Artist("Src Author");
        params.SetEXIF_XPTitle("Src Title");
        params.SetEXIF_ImageDescription("Src Description");
        params.SetXMP_Info(packet);
        params.IPTC_Info().AddStringItem(2, 116, "(c) Source");
        params.IPTC_Info().AddStringItem(2, 80, "Src Author");
        f.job.setsaveparams(p.view, {});
        f.job.setpagemetadata(p.view, row);
        const bool set = std::string(given) == "(c) Profile";
        const std::string copyright = set ? "(c) Profile" : "(c) Source";
        const std::string author = set ? "(c) Profile" : "Src Author";
        EXPECT_EQ(params.EXIF_Copyright(), copyright) << given;
        EXPECT_EQ(params.ReadIPTCField(2, 116), copyright) << given;
        // The rights entry carries a language attribute, so the search starts at the closing
        // bracket of its tag; the creator entry has none and is matched with the whole tag. Ending
        // at the closing tag makes sure that nothing follows the text.
        EXPECT_NE(params.XMP_Info().find(">" + copyright + "</rdf:li>"), std::string::npos) << given;
        EXPECT_EQ(params.EXIF_Artist(), author) << given;
        EXPECT_EQ(params.ReadIPTCField(2, 80), author) << given;
        EXPECT_NE(params.XMP_Info().find("<rdf:li>" + author + "</rdf:li>"), std::string::npos) << given;
        if (set) {
            EXPECT_EQ(params.XMP_Info().find("Src"), std::string::npos) << "no former value stays beside";
        }
        EXPECT_EQ(params.EXIF_XPTitle(), "Src Title");
        EXPECT_EQ(params.EXIF_ImageDescription(), "Src Description");
    }
    // A page without XMP or IPTC gets neither for the profile's texts.
    JobFixture f;
    f.settings.SetText("copyrighttag", "(c) Profile");
    // With IPTC records kept, a count of zero at the end means that none were added, not that they
    // were cleared.
    f.settings.SetChecked("keepiptcheader", true);
    Page p(8, 8);
    f.job.setsaveparams(p.view, {});
    EXPECT_EQ(p.view.IO().Params().EXIF_Copyright(), "(c) Profile");
    EXPECT_TRUE(p.view.IO().Params().XMP_Info().empty());
    EXPECT_EQ(p.view.IO().Params().IPTC_Info().Count(), 0);
}

TEST(PageSteps, MixedModeAndGrayscaleAndLab) {
    JobFixture f;
    f.settings.SetText("tiffcompression", "Mixed Mode");
    f.settings.SetText("tiffcompressionbw", "CCITT G4");
    f.settings.SetText("tiffcompressioncolor", "LZW");
    f.settings.SetText("tiffcolorcolordepth", "24 Bits");
    f.settings.SetText("tiffcolorspace", "CIELab");
    Page gray(8, 8);
    // Mixed Mode chooses by what the page holds. An all-black page takes the black-and-white
    // compression at one bit, even though the bitmap itself has 24 bits.
    f.job.setsaveparams(gray.view, {});
    EXPECT_EQ(gray.view.IO().Params().TIFF_Compression(), ie::ioTIFF_G4FAX);
    EXPECT_EQ(gray.view.IO().Params().BitsPerSample(), 1);
    EXPECT_EQ(gray.view.IO().Params().TIFF_PhotometInterpret(), ie::ioTIFF_CIELAB);
    Page colour(8, 8);
    // One pixel with unequal channels is enough to make the page a colour page, which then takes
    // LZW and three samples of 8 bits.
    colour.view.IEBitmap()->SetPixels(1, 1, ie::TRGB{10, 200, 30});
    f.job.setsaveparams(colour.view, {});
    EXPECT_EQ(colour.view.IO().Params().TIFF_Compression(), ie::ioTIFF_LZW);
    EXPECT_EQ(colour.view.IO().Params().BitsPerSample(), 8);
    EXPECT_EQ(colour.view.IO().Params().SamplesPerPixel(), 3);

    JobFixture g;
    g.settings.SetChecked("grayscale", true);
    // Gray Scale wins over the depth: 24 bits would mean three samples, but the page gets one
    // sample of 8 bits and its bitmap becomes gray as well.
    g.settings.SetText("colordepth", "24 Bits");
    Page p(8, 8);
    g.job.setsaveparams(p.view, {});
    EXPECT_EQ(p.view.IO().Params().SamplesPerPixel(), 1);
    EXPECT_EQ(p.view.IO().Params().BitsPerSample(), 8);
    EXPECT_EQ(p.view.IO().Params().JPEG_ColorSpace(), ie::ioJPEG_GRAYLEV);
    EXPECT_EQ(p.view.IEBitmap()->PixelFormat(), ie::ie8g);

    JobFixture h;  // a 16-bit source kept as it is
    h.settings.SetText("colordepth", "As Is");
    h.settings.SetText("tiffcompression", "None");
    Page deep(8, 8);
    TJobPage deepPage;
    // Says that the source had 16 bits a sample. The bitmap made here has only 8, so the 48-bit
    // format found afterwards comes from this flag together with the "As Is" depth.
    deepPage.Deep = true;
    h.job.setsaveparams(deep.view, deepPage);
    EXPECT_EQ(deep.view.IEBitmap()->PixelFormat(), ie::ie48RGB);
    EXPECT_EQ(deep.view.IO().Params().BitsPerSample(), 16);
}

TEST(PageSteps, Metadata) {
    JobFixture f;
    const auto row = f.Add("/in/doc.tif", "1", "1");
    f.rows.SetCell(row, Col_Title, "  Title ");
    f.rows.SetCell(row, Col_Subject, "Subject ");
    f.rows.SetCell(row, Col_Keywords, " a, b");
    Page p(8, 8);
    auto& params = p.view.IO().Params();
    params.SetEXIF_Artist("loaded");
    // Cell texts are trimmed, then spread: the title goes to the TIFF document name and two EXIF
    // fields, the subject to the TIFF description and its EXIF field.
    f.job.setpagemetadata(p.view, row);
    EXPECT_EQ(params.TIFF_DocumentName(), "Title");
    EXPECT_EQ(params.EXIF_ImageDescription(), "Title");
    EXPECT_EQ(params.EXIF_XPTitle(), "Title");
    EXPECT_EQ(params.TIFF_ImageDescription(), "Subject");
    EXPECT_EQ(params.EXIF_XPSubject(), "Subject");
    EXPECT_EQ(params.EXIF_XPKeywords(), "a, b");
    EXPECT_EQ(params.EXIF_Artist(), "loaded") << "an empty author name leaves the page's";
    EXPECT_EQ(params.EXIF_Software(), "Folioscale v3.84");
    f.settings.SetText("pdfauthorname", " Ann ");
    // The program's own name was filled in because the field was empty. A name that is already
    // there, such as a scanner's, must survive the second call.
    params.SetEXIF_Software("Scanner 2");
    f.job.setpagemetadata(p.view, row);
    EXPECT_EQ(params.EXIF_Artist(), "Ann");
    EXPECT_EQ(params.EXIF_XPAuthor(), "Ann");
    EXPECT_EQ(params.EXIF_Software(), "Scanner 2");
}

}  // namespace
}  // namespace folio::job

namespace folio::job {
namespace {

// A page with a smooth pattern that sharpening and colour reduction change.
void Pattern(ie::TIEBitmap& b) {
    // On the 33x21 pages used below, blue reaches 32 x 7 = 224 and green 20 x 5 = 100, so neither
    // wraps around. Red is taken modulo 251 to stay within a byte, which also gives it sharp
    // steps.
    for (int y = 0; y < b.Height(); ++y)
        for (int x = 0; x < b.Width(); ++x)
            b.SetPixels(x, y,
                        ie::TRGB{.b = static_cast<std::uint8_t>(x * 7), .g = static_cast<std::uint8_t>(y * 5),
                                 .r = static_cast<std::uint8_t>((x * y) % 251)});
}

bool SamePixels(ie::TIEBitmap& a, ie::TIEBitmap& b) {
    // The sizes are compared first so that the loops never read outside the second bitmap. A
    // different pixel format counts as a difference even where the colours agree.
    if (a.Width() != b.Width() || a.Height() != b.Height() || a.PixelFormat() != b.PixelFormat()) return false;
    for (int y = 0; y < a.Height(); ++y)
        for (int x = 0; x < a.Width(); ++x)
            if (!(a.GetPixels(x, y) == b.GetPixels(x, y))) return false;
    return true;
}

TEST(PageSteps, SharpenOncePerPage) {
    for (const auto& [text, intensity, neighbourhood] :
         {std::tuple{"Sharpen", 10, 4}, std::tuple{"Sharpen More", 20, 8}}) {
        JobFixture f;
        f.settings.SetText("sharpen", text);
        Page p(33, 21), q(33, 21);
        Pattern(*p.view.IEBitmap());
        Pattern(*q.view.IEBitmap());
        f.job.setsaveparams(p.view, {});
        // The twin page is sharpened directly, exactly once. If setsaveparams sharpened a second
        // time or with other strengths, the pixels would differ.
        q.view.Proc().Sharpen(intensity, neighbourhood);
        EXPECT_TRUE(SamePixels(*p.view.IEBitmap(), *q.view.IEBitmap())) << text;
    }
    // The default depth is "1 Bit", yet the pixels must stay as they were: outside JPEG
    // compression that depth only sets the output parameters.
    JobFixture none;
    Page p(33, 21), q(33, 21);
    Pattern(*p.view.IEBitmap());
    Pattern(*q.view.IEBitmap());
    none.job.setsaveparams(p.view, {});
    EXPECT_TRUE(SamePixels(*p.view.IEBitmap(), *q.view.IEBitmap())) << "As Is";
}

TEST(PageSteps, JpegCompressedPagesAreReducedToTheirDepth) {
    struct Case {
        const char* compression;
        const char* depth;
        std::int32_t colours;  // 0: the page stays as it was
    } cases[] = {
        {"JPEG", "1 Bit", 1}, {"JPEG", "2 Bits", 2}, {"JPEG", "4 Bits", 16}, {"JPEG", "8 Bits", 256},
        {"JPEG", "24 Bits", 0}, {"LZW", "8 Bits", 0}, {"JPEG v6", "8 Bits", 0},
    };
    // Only "JPEG" reduces the pixels themselves, and only below 24 bits; LZW and "JPEG v6" leave
    // them to the output parameters. The twin page goes through the same ordered conversion, so
    // both the number of colours and the dithering have to match.
    for (const Case& c : cases) {
        JobFixture f;
        f.settings.SetText("tiffcompression", c.compression);
        f.settings.SetText("colordepth", c.depth);
        Page p(33, 21), q(33, 21);
        Pattern(*p.view.IEBitmap());
        Pattern(*q.view.IEBitmap());
        f.job.setsaveparams(p.view, {});
        if (c.colours > 0) q.view.Proc().ConvertTo(c.colours, ie::ieOrdered);
        EXPECT_TRUE(SamePixels(*p.view.IEBitmap(), *q.view.IEBitmap())) << c.compression << " " << c.depth;
    }
    JobFixture pdf;  // outside the TIFF modes the depth is left alone
    pdf.settings.SetText("imageformat", std::string(kModeSinglePNG));
    // In a TIFF mode this compression with the default depth would reduce the page, as the first
    // case above shows. PNG output ignores both settings, and the bitmap stays at 24 bits.
    pdf.settings.SetText("tiffcompression", "JPEG");
    Page p(33, 21);
    Pattern(*p.view.IEBitmap());
    pdf.job.setsaveparams(p.view, {});
    EXPECT_EQ(p.view.IEBitmap()->PixelFormat(), ie::ie24RGB);
}

}  // namespace
}  // namespace folio::job
