/*
 * Turns --set, --get, --global and --wic-fast command-line options into changes to a TIOParams and
 * the engine's global settings, and prints chosen fields back as JSON. A static table maps each
 * field name to a setter that parses text and a getter that returns JSON text. Parsing checks
 * field names at once but only records sets and gets in a ParamOptions; the sets reach the image
 * reader's params later, in ApplyParamOptions, and GetFieldsJson reads the gets from whatever
 * params it is handed. Global settings are different: they take effect while the arguments are
 * still being parsed. Bad input of any kind ends in a UsageError.
 */
#include "tools/ieprobe/probeparams.h"

#include <charconv>
#include <cstdio>
#include <cstdint>
#include <functional>
#include <map>

#include "image/buffer/iesettings.h"
#include "image/formats/tiff/ietiffread.h"
#include "image/io/iedirozizio.h"
#include "image/io/ioparams.h"
#include "tools/ieprobe/probejson.h"

namespace folio::probe {

namespace {

using namespace ie;

// The whole text must be one number of type T. from_chars skips no leading blanks and takes no
// plus sign, and it ignores the locale, so "1.5" reads the same everywhere.
template <class T>
T Number(const std::string& text, const std::string& what) {
    T v{};
    const auto r = std::from_chars(text.data(), text.data() + text.size(), v);
    // The error code catches empty text and values out of range, such as 2147483648 for a 32-bit
    // field. The pointer test catches trailing characters: "12x" parses as 12 but stops before the
    // x.
    if (r.ec != std::errc() || r.ptr != text.data() + text.size()) throw UsageError{what + " takes a number, not " + text};
    return v;
}

// Only the two lower-case words are taken; "1", "True" and the empty text are usage errors.
bool Boolean(const std::string& text, const std::string& what) {
    if (text == "true") return true;
    if (text == "false") return false;
    throw UsageError{what + " takes true or false, not " + text};
}

// The position of the name in the list becomes the enum value, so "ioJPEG_QUARTER", third in
// kJpegScales, gives 2. The match is exact, including case.
template <class E>
E EnumByName(const std::string& text, const std::string& what, std::initializer_list<const char*> names) {
    std::size_t i = 0;
    for (const char* n : names) {
        if (text == n) return static_cast<E>(i);
        ++i;
    }
    throw UsageError{"unknown value " + text + " of " + what};
}

// The order of this list and of those below is part of their meaning: entry i must name the
// enumerator whose value is i. An entry out of place would make both --set and --get silently use
// the wrong enumerator.
const std::initializer_list<const char*> kJpegScales = {"ioJPEG_FULLSIZE", "ioJPEG_HALF", "ioJPEG_QUARTER",
                                                        "ioJPEG_EIGHTH", "ioJPEG_AUTOCALC"};
const std::initializer_list<const char*> kBMPVersions = {"ioBMP_BM",      "ioBMP_BM3", "ioBMP_BMOS2V1",
                                                          "ioBMP_BMOS2V2", "ioBMP_V4",  "ioBMP_V5"};
const std::initializer_list<const char*> kBMPCompressions = {"ioBMP_UNCOMPRESSED", "ioBMP_RLE"};
const std::initializer_list<const char*> kPNGFilters = {"ioPNG_FILTER_NONE", "ioPNG_FILTER_SUB", "ioPNG_FILTER_PAETH",
                                                        "ioPNG_FILTER_UP",   "ioPNG_FILTER_AVG", "ioPNG_FILTER_ALL"};
const std::initializer_list<const char*> kJ2000Spaces = {"ioJ2000_GRAYLEV", "ioJ2000_RGB", "ioJ2000_YCbCr"};
const std::initializer_list<const char*> kJ2000Scalable = {"ioJ2000_Rate", "ioJ2000_Resolution"};
const std::initializer_list<const char*> kJpegSpaces = {"ioJPEG_RGB", "ioJPEG_GRAYLEV", "ioJPEG_YCbCr", "ioJPEG_CMYK",
                                                        "ioJPEG_YCbCrK"};

// The reverse of EnumByName, as a JSON string.
template <class E>
std::string EnumName(E v, std::initializer_list<const char*> names) {
    // A negative value turns into a very large index here, so the single upper bound below covers
    // both ends and yields "?" instead of reading past the list.
    const auto i = static_cast<std::size_t>(v);
    return JsonString(i < names.size() ? names.begin()[i] : "?");
}

// One table entry. set parses the text before it stores anything, and throws UsageError on a bad
// value or a read-only field; get returns finished JSON, with quotes already around strings, so
// callers must not quote it again.
struct Field {
    std::function<void(TIOParams&, const std::string&)> set;
    std::function<std::string(const TIOParams&)> get;
};

// Name serves three times: as the table key, in the error text, and pasted into the SetName and
// Name calls. A field fits this macro only if TIOParams has both methods and its value fits 32
// signed bits.
#define FOLIO_INT_FIELD(Name)                                                                         \
    {                                                                                                 \
        #Name, {[](TIOParams& p, const std::string& v) { p.Set##Name(Number<std::int32_t>(v, #Name)); }, \
                [](const TIOParams& p) { return std::to_string(p.Name()); } }                         \
    }
#define FOLIO_BOOL_FIELD(Name)                                                                  \
    {                                                                                           \
        #Name, {[](TIOParams& p, const std::string& v) { p.Set##Name(Boolean(v, #Name)); },    \
                [](const TIOParams& p) { return std::string(JsonBool(p.Name())); } }            \
    }
// to_string prints six decimals, so 0.25 comes back as 0.250000 and finer digits are lost in the
// output.
#define FOLIO_DOUBLE_FIELD(Name)                                                                  \
    {                                                                                             \
        #Name, {[](TIOParams& p, const std::string& v) { p.Set##Name(Number<double>(v, #Name)); }, \
                [](const TIOParams& p) { return std::to_string(p.Name()); } }                     \
    }
// The lambdas capture nothing, so Names has to be one of the namespace-scope lists above, not a
// local one.
#define FOLIO_ENUM_FIELD(Name, Type, Names)                                                          \
    {                                                                                                \
        #Name, {[](TIOParams& p, const std::string& v) { p.Set##Name(EnumByName<Type>(v, #Name, Names)); }, \
                [](const TIOParams& p) { return EnumName(p.Name(), Names); } }                       \
    }
// A text list: --set adds one entry; --get joins them with ";".
#define FOLIO_LIST_FIELD(Name)                                                             \
    {                                                                                      \
        #Name, {[](TIOParams& p, const std::string& v) { p.Name().push_back(v); },        \
                [](const TIOParams& p) {                                                   \
                    std::string joined;                                                    \
                    for (const std::string& e : p.Name()) joined += (joined.empty() ? "" : ";") + e; \
                    return JsonString(joined);                                             \
                } }                                                                        \
    }
// The text is stored as given, with no check; an empty value is allowed.
#define FOLIO_TEXT_FIELD(Name)                                                      \
    {                                                                               \
        #Name, {[](TIOParams& p, const std::string& v) { p.Set##Name(v); },        \
                [](const TIOParams& p) { return JsonString(p.Name()); } }           \
    }

// Built on first use and kept until the program ends, so references to its entries stay valid.
const std::map<std::string, Field>& Fields() {
    static const std::map<std::string, Field> fields = {
        FOLIO_BOOL_FIELD(NativePixelFormat),
        FOLIO_BOOL_FIELD(GetMetaData),
        FOLIO_BOOL_FIELD(JPEG_EnableAdjustOrientation),
        FOLIO_BOOL_FIELD(TIFF_EnableAdjustOrientation),
        FOLIO_BOOL_FIELD(JPEG_Progressive),
        FOLIO_BOOL_FIELD(EXIF_HasEXIFData),
        FOLIO_BOOL_FIELD(PNG_Interlaced),
        FOLIO_INT_FIELD(JPEG_Quality),
        FOLIO_INT_FIELD(EXIF_Orientation),
        FOLIO_INT_FIELD(DpiX),
        FOLIO_INT_FIELD(DpiY),
        FOLIO_INT_FIELD(ImageIndex),
        FOLIO_INT_FIELD(ImageCount),
        FOLIO_INT_FIELD(BitsPerSample),
        FOLIO_INT_FIELD(SamplesPerPixel),
        FOLIO_INT_FIELD(FileType),
        FOLIO_INT_FIELD(Width),
        FOLIO_INT_FIELD(Height),
        FOLIO_INT_FIELD(OriginalWidth),
        FOLIO_INT_FIELD(OriginalHeight),
        FOLIO_BOOL_FIELD(IsResource),
        FOLIO_BOOL_FIELD(BMP_HandleTransparency),
        FOLIO_ENUM_FIELD(BMP_Version, TIOBMPVersion, kBMPVersions),
        FOLIO_ENUM_FIELD(BMP_Compression, TIOBMPCompression, kBMPCompressions),
        FOLIO_ENUM_FIELD(PNG_Filter, TIOPNGFilter, kPNGFilters),
        FOLIO_INT_FIELD(PNG_Compression),
        FOLIO_LIST_FIELD(PNG_TextKeys),
        FOLIO_LIST_FIELD(PNG_TextValues),
        {"PNG_Background",
         {[](TIOParams& p, const std::string& v) {
              // Parsing starts after the "#". The empty case starts at 0 to keep the pointer
              // inside the text; the length test below then rejects it.
              std::uint32_t c = 0;
              const auto r = std::from_chars(v.data() + (v.empty() ? 0 : 1), v.data() + v.size(), c, 16);
              // The length is tested first so that v[0] is read only when there are seven
              // characters. The end pointer rejects text such as "#12GG56", where parsing stops at
              // the G.
              if (v.size() != 7 || v[0] != '#' || r.ec != std::errc() || r.ptr != v.data() + v.size())
                  throw UsageError{"PNG_Background takes #RRGGBB, not " + v};
              // The low byte goes first, which is the blue pair: "#102030" gives c = 0x102030,
              // passed on as 0x30, 0x20, 0x10.
              p.SetPNG_Background(TRGB{static_cast<std::uint8_t>(c), static_cast<std::uint8_t>(c >> 8),
                                       static_cast<std::uint8_t>(c >> 16)});
          },
          [](const TIOParams& p) {
              const TRGB c = p.PNG_Background();
              // Room for "#", six hex digits and the closing zero.
              char b[8];
              std::snprintf(b, sizeof b, "#%02X%02X%02X", c.r, c.g, c.b);
              return JsonString(b);
          }}},
        {"ColorMapCount",
         {[](TIOParams&, const std::string&) { throw UsageError{"ColorMapCount is read only"}; },
          [](const TIOParams& p) { return std::to_string(p.ColorMapCount()); }}},
        FOLIO_ENUM_FIELD(J2000_ColorSpace, TIOJ2000ColorSpace, kJ2000Spaces),
        FOLIO_DOUBLE_FIELD(J2000_Rate),
        FOLIO_ENUM_FIELD(J2000_ScalableBy, TIOJ2000ScalableBy, kJ2000Scalable),
        FOLIO_INT_FIELD(J2000_SubSamplingH),
        FOLIO_INT_FIELD(J2000_SubSamplingV),
        FOLIO_INT_FIELD(J2000_Reduce),
        FOLIO_DOUBLE_FIELD(J2000_Quality),
        FOLIO_TEXT_FIELD(EXIF_Make),
        FOLIO_TEXT_FIELD(EXIF_Model),
        FOLIO_TEXT_FIELD(RAW_Camera),
        {"HDP_ImageQuality",
         {[](TIOParams& p, const std::string& v) { p.SetHDP_ImageQuality(Number<double>(v, "HDP_ImageQuality")); },
          [](const TIOParams& p) { return std::to_string(p.HDP_ImageQuality()); }}},
        {"JPEG_Scale",
         {[](TIOParams& p, const std::string& v) { p.SetJPEG_Scale(EnumByName<TIOJPEGScale>(v, "JPEG_Scale", kJpegScales)); },
          [](const TIOParams& p) { return EnumName(p.JPEG_Scale(), kJpegScales); }}},
        {"JPEG_ColorSpace",
         {[](TIOParams& p, const std::string& v) {
              p.SetJPEG_ColorSpace(EnumByName<TIOJPEGColorspace>(v, "JPEG_ColorSpace", kJpegSpaces));
          },
          [](const TIOParams& p) { return EnumName(p.JPEG_ColorSpace(), kJpegSpaces); }}},
        {"WIC_CodecInfo",
         {[](TIOParams&, const std::string&) { throw UsageError{"WIC_CodecInfo is read only"}; },
          [](const TIOParams& p) {
              // Printed as an array of three strings, so readers depend on this order.
              const TIEWicCodecInfo& c = p.WIC_CodecInfo();
              return "[" + JsonString(c.FriendlyName) + "," + JsonString(c.Author) + "," + JsonString(c.Version) + "]";
          }}},
    };
    return fields;
}

#undef FOLIO_INT_FIELD
#undef FOLIO_BOOL_FIELD
#undef FOLIO_TEXT_FIELD
#undef FOLIO_DOUBLE_FIELD
#undef FOLIO_ENUM_FIELD
#undef FOLIO_LIST_FIELD

// Also used just to check a name, since it throws when the name is unknown.
const Field& FieldNamed(const std::string& name) {
    const auto it = Fields().find(name);
    if (it == Fields().end()) throw UsageError{"unknown field " + name};
    return it->second;
}

// Stands in as the WIC availability test when WICAvailable is true; false installs a null function
// pointer instead.
bool Present() { return true; }

// Each value is parsed before its setter is called, so a bad value leaves that setting as it was.
// The settings are shared by the whole process, not tied to one TIOParams.
void ApplyGlobal(const std::string& name, const std::string& value) {
    auto& s = IEGlobalSettings();
    if (name == "WICAvailable")
        s.SetWICAvailableFunc(Boolean(value, name) ? &Present : nullptr);
    else if (name == "WICFileTypes")
        s.SetWICFileTypes(value);
    else if (name == "DefaultDPIX")
        s.SetDefaultDPIX(Number<std::int32_t>(value, name));
    else if (name == "DefaultDPIY")
        s.SetDefaultDPIY(Number<std::int32_t>(value, name));
    else if (name == "JPEG2000SliceMemoryThreshold")
        s.SetJPEG2000SliceMemoryThreshold(Number<std::int32_t>(value, name));
    else if (name == "MaxDecodedBytes")
        s.SetMaxDecodedBytes(Number<std::int64_t>(value, name));
    else if (name == "PixelMemoryBudget")
        s.SetPixelMemoryBudget(Number<std::int64_t>(value, name));
    else if (name == "ImageProcMaxThreads")
        s.SetImageProcMaxThreads(Number<std::int32_t>(value, name));
    else if (name == "ImageProcThreadsMinSize")
        s.SetImageProcThreadsMinSize(Number<std::int64_t>(value, name));
    // Not a setting: the strip workers start whatever the load average says,
    // so that a check of them holds on a busy machine.
    else if (name == "StripThreadsIgnoreLoad")
        ie::IETIFFStripThreadsIgnoreLoad(Boolean(value, name));
    else
        throw UsageError{"unknown global setting " + name};
}

// Cuts at the first "=", so the value may hold more of them: "EXIF_Make=a=b" gives "EXIF_Make" and
// "a=b". An empty name is refused, while an empty value passes and is left to the field's own
// parser.
std::pair<std::string, std::string> Split(const std::string& text, const std::string& option) {
    const auto eq = text.find('=');
    if (eq == std::string::npos || eq == 0) throw UsageError{option + " takes NAME=VALUE"};
    return {text.substr(0, eq), text.substr(eq + 1)};
}

}  // namespace

// Returns false, with i and options untouched, when args[i] is not one of these options, so the
// caller can try others. On true, i stands on the last argument used, and the caller's loop still
// has to step past it.
bool ParseParamOption(const Args& args, std::size_t& i, ParamOptions& options) {
    const std::string& a = args[i];
    if (a == "--wic-fast") {
        options.wicFast = true;
        return true;
    }
    if (a != "--set" && a != "--get" && a != "--global") return false;
    if (i + 1 >= args.size()) throw UsageError{a + " needs a value"};
    const std::string& v = args[++i];
    if (a == "--get") {
        // Called only for its throw, so that a misspelt name fails during parsing and not after
        // the image work.
        FieldNamed(v);
        options.gets.push_back(v);
    } else if (a == "--set") {
        auto kv = Split(v, a);
        // Only the name is checked here; a bad value, as in "Width=abc", is found when
        // ApplyParamOptions runs the setter.
        FieldNamed(kv.first);
        options.sets.push_back(std::move(kv));
    } else {
        // Not recorded in options: the setting changes now, and stays changed even if a later
        // argument is refused.
        ApplyGlobalOption(v);
    }
    return true;
}

void ApplyGlobalOption(const std::string& text) {
    const auto [name, value] = Split(text, "--global");
    ApplyGlobal(name, value);
}

// Sets run in command-line order, so the last of several for one plain field wins, while list
// fields gain an entry each time. If a value is refused, the sets before it have already been
// applied.
void ApplyParamOptions(TDirozIzIO& io, const ParamOptions& options) {
    if (options.wicFast) io.SetWicFastLoading(true);
    for (const auto& [name, value] : options.sets) FieldNamed(name).set(io.Params(), value);
}

// Every member starts with a comma, as in ,"Width":640, so the result must follow at least one
// member in an open JSON object. Members keep the order of the --get options, and with none the
// result is empty.
std::string GetFieldsJson(const TIOParams& params, const ParamOptions& options) {
    std::string out;
    for (const std::string& name : options.gets) out += "," + JsonString(name) + ":" + FieldNamed(name).get(params);
    return out;
}

}  // namespace folio::probe
