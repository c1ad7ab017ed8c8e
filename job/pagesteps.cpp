// Steps on the loaded page: orientation, resizing and the output parameters.
#include <cmath>
#include <optional>
#include <string>

#include "image/buffer/iebitmap.h"
#include "image/buffer/ienumerics.h"
#include "image/io/iedirozizio.h"
#include "image/io/iexmpedit.h"
#include "image/io/ioparams.h"
#include "image/layers/iedirozizview.h"
#include "image/proc/ieproc.h"
#include "job/batchjob.h"
#include "job/jobtext.h"
#include "platform/pdf/vendorpdf.h"

namespace folio::job {
namespace {

struct TNamedFilter {
    std::string_view Text;
    ie::TResampleFilter Filter;
};
constexpr TNamedFilter kFilters[] = {
    {"None", ie::rfNone},
    {"Triangle", ie::rfTriangle},
    {"Hermite", ie::rfHermite},
    {"Bell", ie::rfBell},
    {"BSpline", ie::rfBSpline},
    {"Lanczos3", ie::rfLanczos3},
    {"Mitchell", ie::rfMitchell},
    {"Nearest", ie::rfNearest},
    {"Linear", ie::rfLinear},
    {"FastLinear", ie::rfFastLinear},
    {"Bilinear", ie::rfBilinear},
    {"Bicubic", ie::rfBicubic},
    {"ProjectBW", ie::rfProjectBW},
    {"ProjectWB", ie::rfProjectWB},
    {"WIC Nearest Neighbor", ie::rfWICNearestNeighbor},
    {"WIC Linear", ie::rfWICLinear},
    {"WIC Cubic", ie::rfWICCubic},
    {"WIC Fant", ie::rfWICFant},
};

struct TNamedCompression {
    std::string_view Text;
    ie::TIOTIFFCompression Compression;
};
// Read both ways: text to value, and for "As Is" the taken value back to
// its text (the first text of a value).
constexpr TNamedCompression kCompressions[] = {
    {"None", ie::ioTIFF_UNCOMPRESSED}, {"CCITT G1", ie::ioTIFF_CCITT1D}, {"CCITT G3", ie::ioTIFF_G3FAX2D},
    {"CCITT G4", ie::ioTIFF_G4FAX},    {"LZW", ie::ioTIFF_LZW},          {"JPEG v6", ie::ioTIFF_OLDJPEG},
    {"JPEG", ie::ioTIFF_JPEG},         {"Packbits", ie::ioTIFF_PACKBITS}, {"ZIP", ie::ioTIFF_ZIP},
    {"Deflate", ie::ioTIFF_DEFLATE},
};

// The compression a text names, with its text; "As Is" takes the page's
// own and names it (CCITT G4 for a page without one, and for the values no
// text names).
struct TChosenCompression {
    ie::TIOTIFFCompression Compression = ie::ioTIFF_G4FAX;
    std::string Text;
};
TChosenCompression ChosenCompression(const std::string& text, ie::TIOTIFFCompression current) {
    if (text != "As Is") {
        TChosenCompression chosen{ie::ioTIFF_G4FAX, text};
        for (const TNamedCompression& n : kCompressions)
            if (n.Text == text) chosen.Compression = n.Compression;
        return chosen;
    }
    TChosenCompression chosen{current == ie::ioTIFF_UNKNOWN ? ie::ioTIFF_G4FAX : current, "CCITT G4"};
    for (const TNamedCompression& n : kCompressions)
        if (n.Compression == chosen.Compression) {
            chosen.Text = n.Text;
            break;
        }
    return chosen;
}

ie::TIOJPEGColorspace JPEGColorSpaceOf(std::string_view text) {
    if (text == "CMYK") return ie::ioJPEG_CMYK;
    if (text == "YCbCr") return ie::ioJPEG_YCbCr;
    if (text == "YCbCrK") return ie::ioJPEG_YCbCrK;
    if (text == "GrayLev") return ie::ioJPEG_GRAYLEV;
    return ie::ioJPEG_RGB;
}

// The TIFF colour space a text asks for; none for "As Is". "CIELab" is the
// text the list offers; any letter case selects it.
std::optional<ie::TIOTIFFPhotometInterpret> PhotometricOf(std::string_view text) {
    if (text == "CMYK") return ie::ioTIFF_CMYK;
    if (text == "YCbCr") return ie::ioTIFF_YCBCR;
    if (text == "RGB") return ie::ioTIFF_RGB;
    if (text == "RGB Palette") return ie::ioTIFF_RGBPALETTE;
    if (LowerAscii(text) == "cielab") return ie::ioTIFF_CIELAB;
    return std::nullopt;
}

// A TIFF colour depth: samples, bits, and the colours a JPEG-compressed page
// is reduced to ("2 Bits" gives 2 colours, not 4; 0 for none).
struct TDepth {
    std::string_view Text;
    std::int32_t Samples, Bits, Colours;
};
constexpr TDepth kDepths[] = {{"1 Bit", 1, 1, 1},   {"2 Bits", 1, 2, 2},   {"4 Bits", 1, 4, 16},
                              {"8 Bits", 1, 8, 256}, {"24 Bits", 3, 8, 0}, {"48 Bits", 3, 16, 0}};
const TDepth* DepthOf(std::string_view text) {
    for (const TDepth& t : kDepths)
        if (t.Text == text) return &t;
    return nullptr;
}

std::int32_t Clamp32(std::int64_t v) {
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(v, INT32_MIN, INT32_MAX));
}

// The size a fixed factor asks for: Round(side x factor).
std::int32_t Scaled(std::int32_t side, double factor) { return Clamp32(ie::ieRound(side * factor)); }

// A text the profile gives a page (its copyright, its author) is said alike
// by every block that holds it: the EXIF field (set by the caller), the XMP
// packet and the IPTC records the page carries. Neither block is made for
// it where the page had none.
void SayInEveryBlock(ie::TIOParams& params, std::string_view xmpName, ie::TIEXMPTextKind kind, std::int32_t iptcDataSet,
                     const std::string& text) {
    if (std::string xmp = params.XMP_Info(); !xmp.empty() && ie::IEXMPSetText(xmp, xmpName, kind, text))
        params.SetXMP_Info(xmp);
    if (params.IPTC_Info().Count() > 0) params.WriteIPTCField(2, iptcDataSet, text);
}

// IPTC's application records for the texts a profile may give.
constexpr std::int32_t kIPTCByline = 80;
constexpr std::int32_t kIPTCCopyrightNotice = 116;

}  // namespace

ie::TResampleFilter SamplingFilter(std::string_view text) {
    for (const TNamedFilter& f : kFilters)
        if (f.Text == text) return f.Filter;
    return ie::rfNone;
}

void TBatchJob::orientpage(ie::TDirozIzView& workpic) {
    const std::string orientation = fSettings.Text("ImageOrientation");
    ie::TDirozIzProc& proc = workpic.Proc();
    if (orientation == "Rotate Clockwise 90°") proc.Rotate(-90, ie::ierBicubic, -1);
    else if (orientation == "Rotate CounterClockwise 90°") proc.Rotate(90, ie::ierBicubic, -1);
    else if (orientation == "Rotate 180°") proc.Rotate(180, ie::ierBicubic, -1);
    else if (orientation == "Flip Left") proc.Flip(ie::fdHorizontal);
    else if (orientation == "Flip Down") proc.Flip(ie::fdVertical);
    else return;
    workpic.Update();
    // The pixels now stand as the user saw them turned: a tag that still
    // asked viewers to turn them would turn them again.
    ie::TIOParams& params = workpic.IO().Params();
    params.SetEXIF_Orientation(1);
    if (std::string xmp = params.XMP_Info(); ie::IEXMPSetSimple(xmp, "tiff:Orientation", "1")) params.SetXMP_Info(xmp);
}

void TBatchJob::resizepage(ie::TDirozIzView& View) {
    const ie::TResampleFilter filter = SamplingFilter(fSettings.Text("samplingmethod"));
    const std::int32_t w = View.CurrentImageWidth(), h = View.CurrentImageHeight();
    const std::string method = fSettings.Text("resizingmethod");
    struct TFactor {
        std::string_view Text;
        double Factor;
    };
    static constexpr TFactor kFactors[] = {
        {"1/4x", 1.0 / 4}, {"1/3x", 1.0 / 3}, {"1/2x", 1.0 / 2}, {"2/3x", 0.6666666666666666}, {"3/4x", 0.75},
        {"1.2x", 1.2},     {"1.5x", 1.5},     {"2.5x", 2.5},     {"3.5x", 3.5},                 {"4.5x", 4.5},
        {"2x", 2},         {"3x", 3},         {"4x", 4},         {"5x", 5},                     {"As Is", 1},
    };
    if (method == "Downsize by Pixels") {
        fitinbox(View);
    } else if (method == "By Percentage") {
        const std::int64_t p = Values().Percentage;
        View.Proc().Resample(Clamp32(w * p / 100), Clamp32(h * p / 100), filter, true);
    } else {
        for (const TFactor& f : kFactors)
            if (f.Text == method) {
                // The divisions of 1/4x, 1/3x and 1/2x round as the
                // products do: no quotient of a whole side lies near a half.
                const std::int32_t nw = Scaled(w, f.Factor), nh = Scaled(h, f.Factor);
                View.Proc().Resample(nw, nh, filter, true);
                break;
            }
    }
    const std::int32_t nw = View.CurrentImageWidth(), nh = View.CurrentImageHeight();
    if (nw != w || nh != h)
        AddLog("Resizing from " + std::to_string(w) + " x " + std::to_string(h) + " to " + std::to_string(nw) +
               " x  " + std::to_string(nh));
    // PDF modes keep every pixel: the page is sized from the resolution
    // when it is placed (PDF output).
}

void TBatchJob::fitinbox(ie::TDirozIzView& workpic) {
    const ie::TResampleFilter filter = SamplingFilter(fSettings.Text("samplingmethod"));
    const std::int32_t W = workpic.CurrentImageWidth(), H = workpic.CurrentImageHeight();
    // Limits are never negative: the keep-ratio search below would never
    // reach a negative box.
    const TJobValues values = Values();
    const std::int32_t mw = values.MaxWidth, mh = values.MaxHeight;
    if (!fSettings.Checked("keepratioaspect")) {
        workpic.Proc().Resample(mw, mh, filter, false);
        return;
    }
    std::int32_t w = W, h = H;
    double p = W;
    // Non-negative limits settle in one or two passes; the bound only keeps
    // a page of degenerate size from looping.
    for (int pass = 0; pass < 8 && (w > mw || h > mh); ++pass) {
        if (w > mw) {
            w = mw;
            h = Clamp32(ie::ieRound(H / p * mw));
        }
        if (h > mh) {
            h = mh;
            w = Clamp32(ie::ieRound(p / H * mh));
        }
        p = w;
    }
    workpic.Proc().Resample(w, h, filter, false);
}

void TBatchJob::setsaveparams(ie::TDirozIzView& workpic, const TJobPage& page) {
    workpic.SetLegacyBitmap(false);
    ie::TDirozIzProc& proc = workpic.Proc();
    proc.SetAutoConvertFormat(true);
    ie::TIOParams& params = workpic.IO().Params();
    const bool tiffMode = OutputMode().Format == ofTIFF;
    const TJobValues values = Values();

    // Mixed mode picks the compression and depth by the page's colours.
    const bool mixed = fSettings.Text("tiffcompression") == "Mixed Mode";
    const bool grayPage = mixed && workpic.IEBitmap()->IsGrayScale();
    const TChosenCompression chosen = ChosenCompression(
        fSettings.Text(!mixed ? "tiffcompression" : grayPage ? "tiffcompressionbw" : "tiffcompressioncolor"),
        page.Compression);
    const std::string& c = chosen.Text;
    const std::string d = fSettings.Text(!mixed ? "colordepth" : grayPage ? "tiffbwcolordepth" : "tiffcolorcolordepth");
    params.SetTIFF_Compression(chosen.Compression);
    params.SetTIFF_JPEGColorSpace(JPEGColorSpaceOf(fSettings.Text("tiffjpegcolorspace")));

    const std::string sharpen = fSettings.Text("sharpen");
    if (sharpen == "Sharpen") proc.Sharpen(10, 4);
    else if (sharpen == "Sharpen More") proc.Sharpen(20, 8);

    // Gray Scale makes the page one 8-bit gray sample in every output that
    // can hold gray; the writers would otherwise reduce a colour page to a
    // palette that keeps its colours.
    const bool gray = fSettings.Checked("grayscale");
    if (gray) {
        workpic.IEBitmap()->SetPixelFormat(ie::ie8g);
        params.SetJPEG_ColorSpace(ie::ioJPEG_GRAYLEV);
        params.SetJ2000_ColorSpace(ie::ioJ2000_GRAYLEV);
        params.SetSamplesPerPixel(1);
        params.SetBitsPerSample(8);
    }
    if (tiffMode) {
        const TDepth* depth = DepthOf(d);
        if (depth && c == "JPEG" && depth->Colours > 0 && !gray) proc.ConvertTo(depth->Colours, ie::ieOrdered);
        // A gray page keeps the one 8-bit sample set above.
        if (!gray) {
            params.SetSamplesPerPixel(depth ? depth->Samples : 3);
            params.SetBitsPerSample(depth ? depth->Bits : d == "As Is" && page.Deep ? 16 : 8);
        }
        if (const auto space = PhotometricOf(fSettings.Text("tiffcolorspace")))
            params.SetTIFF_PhotometInterpret(*space);
        params.SetDpi(values.DotsPerInch);
    }

    params.SetTIFF_ZIPCompression(fSettings.Index("tiffzip"));
    params.SetEXIF_HasEXIFData(true);
    params.SetJPEG_Quality(values.JPEGQuality);
    params.SetTIFF_JPEGQuality(values.JPEGQuality);
    params.SetJPEG_Progressive(fSettings.Checked("progressivejpeg"));
    params.SetJPEG_OptimalHuffman(true);
    // An empty setting keeps the source's copyright; a set one replaces it.
    if (const std::string copyright = fSettings.Text("copyrighttag"); !Trim(copyright).empty()) {
        params.SetEXIF_Copyright(copyright);
        SayInEveryBlock(params, "dc:rights", ie::TIEXMPTextKind::LangAlt, kIPTCCopyrightNotice, copyright);
    }
    params.SetPNG_Compression(values.JPEGQuality / 10);
    params.SetJ2000_Rate(values.JPEGQuality / 100.0);

    if (!fSettings.Checked("keepiptcheader")) params.IPTC_Info().Clear();
    if (tiffMode) {
        if (c == "CCITT G3" || c == "CCITT G4" || c == "CCITT G1") {
            params.SetSamplesPerPixel(1);
            params.SetBitsPerSample(1);
        }
        // 16 bits a sample are written only from a page that has them.
        if (params.BitsPerSample() == 16) workpic.IEBitmap()->SetPixelFormat(ie::ie48RGB);
    }
}

void TBatchJob::setpagemetadata(ie::TDirozIzView& workpic, std::int32_t row, folio::pdf::TVendorPDF* pdfSource) {
    ie::TIOParams& params = workpic.IO().Params();
    const std::int32_t quality = Values().JPEGQuality;
    params.SetJPEG_Quality(quality);
    params.SetTIFF_JPEGQuality(quality);
    // A rendered page holds nothing of its document's information: where
    // the row is empty the document's own entry is read here, also one the
    // look at the document could not carry into the row.
    const auto value = [&](const std::string& given, int key) {
        std::string v = Trim(given);
        if (v.empty() && pdfSource != nullptr) v = Trim(pdfSource->GetInformation(key));
        return v;
    };
    const std::string title = value(fRows.Cell(row, Col_Title), 2);
    const std::string subject = value(fRows.Cell(row, Col_Subject), 3);
    const std::string keywords = value(fRows.Cell(row, Col_Keywords), 4);
    // An empty cell keeps what the source says; a filled one replaces it.
    if (!title.empty()) {
        params.SetTIFF_DocumentName(title);
        params.SetEXIF_ImageDescription(title);
        params.SetEXIF_XPTitle(title);
    }
    if (!subject.empty()) {
        params.SetTIFF_ImageDescription(subject);
        params.SetEXIF_XPSubject(subject);
    }
    if (!keywords.empty()) params.SetEXIF_XPKeywords(keywords);
    const std::string author = value(fSettings.Text("pdfauthorname"), 1);
    if (!author.empty()) {
        params.SetEXIF_Artist(author);
        params.SetEXIF_XPAuthor(author);
        SayInEveryBlock(params, "dc:creator", ie::TIEXMPTextKind::Seq, kIPTCByline, author);
    }
    if (Trim(params.EXIF_Software()).empty()) params.SetEXIF_Software("Folioscale v3.84");
}

}  // namespace folio::job
