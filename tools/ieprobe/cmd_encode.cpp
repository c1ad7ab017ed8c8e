// ieprobe encode IN.pam OUT [--compression NAME] [--photometric NAME]
//                           [--bits N] [--append] [--dpi N] [--exif]
// Saves the PAM image as a TIFF page through the I/O object (a new file, or
// a page appended to OUT), or as a JPEG file when OUT ends in .jpg or .jpeg.
// --quality and --jpeg-colorspace serve both; --subsampling (HIGH, MEDIUM,
// NONE), --progressive and --icc (a profile file to embed) JPEG files.
// --meta-from FILE starts from the parameters read from FILE, its metadata
// among them.
// --bits is bits per pixel: 1, 2, 4, 8 and 16 ask for one sample per pixel,
// 24 and 48 for RGB at 8 and 16 bits per sample, 32 for four samples.
#include <cctype>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>
#include <limits>
#include <stdexcept>
#include <memory>
#include <string>

#include "image/buffer/iebitmap.h"
#include "image/buffer/iefiles.h"
#include "image/buffer/iesettings.h"
#include "image/buffer/ieicc.h"
#include "image/io/iedirozizio.h"
#include "image/formats/tiff/ietiffformat.h"
#include "image/io/ioparams.h"
#include "tests/support/pam.h"
#include "tools/ieprobe/failure.h"
#include "tools/ieprobe/ieprobe.h"
#include "tools/ieprobe/probeparams.h"
#include "tools/ieprobe/probepam.h"

namespace {

using namespace ie;
using folio::probe::BitmapFromPam;
using folio::probe::UsageError;

int ParseInt(const std::string& s) {
    int v = 0;
    const auto r = std::from_chars(s.data(), s.data() + s.size(), v);
    if (r.ec != std::errc() || r.ptr != s.data() + s.size()) throw UsageError{"not a number: " + s};
    return v;
}

TIOTIFFCompression ParseCompression(const std::string& s) {
    static const std::pair<const char*, TIOTIFFCompression> names[] = {
        {"ioTIFF_UNCOMPRESSED", ioTIFF_UNCOMPRESSED}, {"ioTIFF_CCITT1D", ioTIFF_CCITT1D},
        {"ioTIFF_G3FAX1D", ioTIFF_G3FAX1D},           {"ioTIFF_G3FAX2D", ioTIFF_G3FAX2D},
        {"ioTIFF_G4FAX", ioTIFF_G4FAX},               {"ioTIFF_LZW", ioTIFF_LZW},
        {"ioTIFF_OLDJPEG", ioTIFF_OLDJPEG},           {"ioTIFF_JPEG", ioTIFF_JPEG},
        {"ioTIFF_PACKBITS", ioTIFF_PACKBITS},         {"ioTIFF_ZIP", ioTIFF_ZIP},
        {"ioTIFF_DEFLATE", ioTIFF_DEFLATE},           {"ioTIFF_UNKNOWN", ioTIFF_UNKNOWN},
    };
    for (const auto& [name, value] : names)
        if (s == name) return value;
    throw UsageError{"unknown compression: " + s};
}

TIOTIFFPhotometInterpret ParsePhotometric(const std::string& s) {
    static const std::pair<const char*, TIOTIFFPhotometInterpret> names[] = {
        {"ioTIFF_WHITEISZERO", ioTIFF_WHITEISZERO}, {"ioTIFF_BLACKISZERO", ioTIFF_BLACKISZERO},
        {"ioTIFF_RGB", ioTIFF_RGB},                 {"ioTIFF_RGBPALETTE", ioTIFF_RGBPALETTE},
        {"ioTIFF_TRANSPMASK", ioTIFF_TRANSPMASK},   {"ioTIFF_CMYK", ioTIFF_CMYK},
        {"ioTIFF_YCBCR", ioTIFF_YCBCR},             {"ioTIFF_CIELAB", ioTIFF_CIELAB},
    };
    for (const auto& [name, value] : names)
        if (s == name) return value;
    throw UsageError{"unknown photometric interpretation: " + s};
}

TIOJPEGColorspace ParseJpegColorSpace(const std::string& s) {
    static const std::pair<const char*, TIOJPEGColorspace> names[] = {
        {"ioJPEG_RGB", ioJPEG_RGB},   {"ioJPEG_GRAYLEV", ioJPEG_GRAYLEV}, {"ioJPEG_YCbCr", ioJPEG_YCbCr},
        {"ioJPEG_CMYK", ioJPEG_CMYK}, {"ioJPEG_YCbCrK", ioJPEG_YCbCrK},
    };
    for (const auto& [name, value] : names)
        if (s == name) return value;
    throw UsageError{"unknown JPEG colour space: " + s};
}

TIOJPEGCromaSubsampling ParseSubsampling(const std::string& s) {
    const std::string n = s.starts_with("ioJPEG_") ? s.substr(7) : s;
    if (n == "HIGH") return ioJPEG_HIGH;
    if (n == "MEDIUM") return ioJPEG_MEDIUM;
    if (n == "NONE") return ioJPEG_NONE;
    throw UsageError{"unknown subsampling: " + s};
}

std::vector<std::uint8_t> ReadWholeFile(const std::string& name) {
    std::ifstream f(name, std::ios::binary);
    if (!f) throw std::runtime_error("cannot read " + name);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}


// JPEG files: the writer reads each row once, in order.
bool JpegName(const std::string& name) {
    std::string ext = IEExtractFileExt(name);
    for (char& ch : ext) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    return ext == ".jpg" || ext == ".jpeg";
}

int Encode(const folio::probe::Args& args) {
    if (args.size() < 2) throw UsageError{"needs IN.pam and OUT"};
    std::unique_ptr<TIEBitmap> bmp;
    if (JpegName(args[1])) bmp = folio::probe::StreamedPamBitmap(args[0]);
    if (!bmp) bmp = folio::probe::ReadPamBitmap(args[0]);
    auto io = TDirozIzIO::CreateFromBitmap(bmp.get());
    TIOParams& params = io->Params();
    // --meta-from FILE: the parameters read from FILE first (its EXIF, GPS,
    // XMP, IPTC and ICC profile among them), as a converted page keeps them;
    // the options below decide the stored form.
    for (std::size_t i = 2; i + 1 < args.size(); ++i) {
        if (args[i] != "--meta-from") continue;
        TDirozIzIO meta;
        if (!meta.ParamsFromFile(args[i + 1], false) || meta.Aborting())
            throw std::runtime_error("cannot read the parameters of " + args[i + 1]);
        params.Assign(meta.Params());
        params.SetTIFF_ImageIndex(0);
    }
    params.UpdateBPSAndSPP(bmp->PixelFormat());
    switch (bmp->PixelFormat()) {
        case ie1g:
        case ie8g:
        case ie16g: params.SetTIFF_PhotometInterpret(ioTIFF_BLACKISZERO); break;
        case ieCMYK: params.SetTIFF_PhotometInterpret(ioTIFF_CMYK); break;
        default: params.SetTIFF_PhotometInterpret(ioTIFF_RGB); break;
    }
    params.SetDpiX(IEGlobalSettings().DefaultDPIX());
    params.SetDpiY(IEGlobalSettings().DefaultDPIY());
    bool append = false;
    folio::probe::ParamOptions options;
    for (std::size_t i = 2; i < args.size(); ++i) {
        if (folio::probe::ParseParamOption(args, i, options)) continue;
        const std::string& a = args[i];
        const auto value = [&]() -> const std::string& {
            if (i + 1 >= args.size()) throw UsageError{a + " needs a value"};
            return args[++i];
        };
        if (a == "--compression") {
            params.SetTIFF_Compression(ParseCompression(value()));
        } else if (a == "--photometric") {
            params.SetTIFF_PhotometInterpret(ParsePhotometric(value()));
        } else if (a == "--bits") {
            const int bits = ParseInt(value());
            switch (bits) {
                case 1: case 2: case 4: case 8: case 16:
                    params.SetSamplesPerPixel(1);
                    params.SetBitsPerSample(bits);
                    break;
                case 24: params.SetSamplesPerPixel(3); params.SetBitsPerSample(8); break;
                case 32: params.SetSamplesPerPixel(4); params.SetBitsPerSample(8); break;
                case 48: params.SetSamplesPerPixel(3); params.SetBitsPerSample(16); break;
                default: throw UsageError{"unsupported --bits " + value()};
            }
        } else if (a == "--dpi") {
            params.SetDpi(ParseInt(value()));
        } else if (a == "--append") {
            append = true;
        } else if (a == "--exif") {
            params.SetEXIF_HasEXIFData(true);  // as the batch writes every page
        } else if (a == "--quality") {
            params.SetJPEG_Quality(ParseInt(value()));
            params.SetTIFF_JPEGQuality(params.JPEG_Quality());
        } else if (a == "--jpeg-colorspace") {
            params.SetJPEG_ColorSpace(ParseJpegColorSpace(value()));
            params.SetTIFF_JPEGColorSpace(params.JPEG_ColorSpace());
        } else if (a == "--subsampling") {
            params.SetJPEG_CromaSubsampling(ParseSubsampling(value()));
        } else if (a == "--progressive") {
            params.SetJPEG_Progressive(true);
        } else if (a == "--meta-from") {
            value();  // read before the other options
        } else if (a == "--icc") {
            const std::vector<std::uint8_t> profile = ReadWholeFile(value());
            params.InputICCProfile().LoadFromBuffer(profile.data(), profile.size());
        } else {
            throw UsageError{"unknown option " + a};
        }
    }

    folio::probe::ApplyParamOptions(*io, options);
    std::int32_t result = 1;
    const std::string ext = IEExtractFileExt(args[1]);
    if (ext != ".tif" && ext != ".tiff") {
        // By the extension, as the batch saves: JPEG and PNG go through the
        // imaging component while the codec plugin is missing.
        io->SaveToFile(args[1]);
    } else if (append) {
        params.SetTIFF_ImageIndex(std::numeric_limits<std::int32_t>::max());
        result = InsertToFileTIFF(*io, args[1]);
    } else {
        SaveToFileTIFF(*io, args[1]);
    }
    if (io->Aborting() || result == 0) {
        std::fprintf(stderr, "ieprobe encode: %s\n", folio::probe::FailureText(*io, args[1], 0).c_str());
        return 1;
    }
    for (const std::string& gone : io->LastLeftOut()) std::fprintf(stderr, "%s: %s\n", args[0].c_str(), gone.c_str());
    return 0;
}

folio::probe::Register reg("encode",
                           "IN.pam OUT [--compression NAME] [--photometric NAME] [--bits N] [--append] [--dpi N] [--exif] "
                           "[--quality N] [--jpeg-colorspace NAME] [--subsampling NAME] [--progressive] [--icc FILE] "
                           "[--meta-from FILE] [--set FIELD=VALUE] [--global NAME=VALUE]",
                           Encode);

}  // namespace
