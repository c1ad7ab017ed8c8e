/*
 * Turns the command line's field and setting options into calls on TIOParams and on the
 * process-wide settings, and turns fields back into JSON. TakeParamOptions first pulls the raw
 * option texts out of the argument list; ApplyGlobals, ApplySets and GetFieldsJson then work from
 * the ParamOptions it returned. One table, built in Fields, pairs a field's name with a setter
 * that parses text and a getter that prints a JSON value. Texts that do not parse, unknown names
 * and missing values end in UsageError, which can come after earlier options of the same list have
 * taken effect.
 */
#include "tools/ieprobe/probeset.h"

#include <charconv>
#include <cstdio>
#include <cstdint>
#include <functional>
#include <string_view>
#include <utility>

#include "image/buffer/iesettings.h"
#include "image/io/ioparams.h"

namespace folio::probe {

namespace {

using namespace ie;

// from_chars stops at the first character it cannot use, so the pointer check is what refuses
// "12abc"; the error code covers an empty text and a number beyond 64 bits. A leading minus is
// taken, a leading plus or space is not.
std::int64_t ToInt(const std::string& s) {
    std::int64_t v = 0;
    const auto r = std::from_chars(s.data(), s.data() + s.size(), v);
    if (r.ec != std::errc() || r.ptr != s.data() + s.size()) throw UsageError{"not a number: " + s};
    return v;
}

// Holds to the same whole-text rule as ToInt. from_chars ignores the locale, so the decimal sign
// is a dot on every machine.
double ToDouble(const std::string& s) {
    double v = 0;
    const auto r = std::from_chars(s.data(), s.data() + s.size(), v);
    if (r.ec != std::errc() || r.ptr != s.data() + s.size()) throw UsageError{"not a number: " + s};
    return v;
}

// Only the two lower-case words pass; "1", "yes" and "True" are refused.
bool ToBool(const std::string& s) {
    if (s == "true") return true;
    if (s == "false") return false;
    throw UsageError{"not true or false: " + s};
}

// #RRGGBB
TRGB ToRGB(const std::string& s) {
    // The length is tested first, so that s[0] and the six digits after it are there to read.
    if (s.size() != 7 || s[0] != '#') throw UsageError{"not a #RRGGBB colour: " + s};
    std::uint32_t v = 0;
    // Parsing starts behind the '#' and must reach the seventh character, so "#12G456" stops at
    // the G and is refused.
    const auto r = std::from_chars(s.data() + 1, s.data() + 7, v, 16);
    if (r.ec != std::errc() || r.ptr != s.data() + 7) throw UsageError{"not a #RRGGBB colour: " + s};
    // The low byte goes in first: "#102030" gives 0x30, 0x20, 0x10, that is blue, green, red. This
    // order has to match the order of TRGB's members.
    return TRGB{static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v >> 16)};
}

std::string Quote(const std::string& s) {
    std::string out = "\"";
    for (char c : s) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + "\"";
}

// The position of the matching name becomes the enum value, so a name table must follow its enum's
// order, from 0 and without gaps. Names match letter for letter.
template <typename E, std::size_t N>
E ToEnum(const std::string& s, const char* const (&names)[N]) {
    for (std::size_t i = 0; i < N; ++i)
        if (s == names[i]) return static_cast<E>(i);
    throw UsageError{"unknown value: " + s};
}
// The way back from ToEnum. A value past the table's end prints as "?" instead of reading beyond
// the array.
template <typename E, std::size_t N>
std::string EnumName(E v, const char* const (&names)[N]) {
    const auto i = static_cast<std::size_t>(v);
    return Quote(i < N ? names[i] : "?");
}

// Index and enum value are one here: "ioBMP_V4" is entry 4 and is set as
// static_cast<TIOBMPVersion>(4).
const char* const kBMPVersions[] = {"ioBMP_BM", "ioBMP_BM3", "ioBMP_BMOS2V1", "ioBMP_BMOS2V2", "ioBMP_V4", "ioBMP_V5"};
const char* const kBMPCompressions[] = {"ioBMP_UNCOMPRESSED", "ioBMP_RLE"};
// PAETH stands before UP on purpose of position: it is written as 2 and UP as 3, so sorting these
// names would change what gets set.
const char* const kPNGFilters[] = {"ioPNG_FILTER_NONE", "ioPNG_FILTER_SUB", "ioPNG_FILTER_PAETH",
                                   "ioPNG_FILTER_UP",   "ioPNG_FILTER_AVG", "ioPNG_FILTER_ALL"};
const char* const kJ2000Spaces[] = {"ioJ2000_GRAYLEV", "ioJ2000_RGB", "ioJ2000_YCbCr"};
const char* const kJ2000Scalable[] = {"ioJ2000_Rate", "ioJ2000_Resolution"};

// A null set marks a field that can only be read, as ColorMapCount is; ApplySets tests for it.
struct Field {
    const char* name;
    std::function<void(TIOParams&, const std::string&)> set;
    std::function<std::string(const TIOParams&)> get;
};

// The one argument yields the option's name, the setter and the getter: INT_FIELD(DpiX) makes
// "DpiX", SetDpiX and DpiX(). It must therefore be spelled exactly as TIOParams spells it.
#define INT_FIELD(N)                                                                             \
    Field {                                                                                      \
        #N, [](TIOParams& p, const std::string& v) { p.Set##N(static_cast<std::int32_t>(ToInt(v))); }, \
            [](const TIOParams& p) { return std::to_string(p.N()); }                            \
    }
#define DOUBLE_FIELD(N)                                                                          \
    Field {                                                                                      \
        #N, [](TIOParams& p, const std::string& v) { p.Set##N(ToDouble(v)); },                   \
            [](const TIOParams& p) { return std::to_string(p.N()); }                            \
    }
// The words are printed without quotes, which makes them JSON booleans and not strings.
#define BOOL_FIELD(N)                                                                            \
    Field {                                                                                      \
        #N, [](TIOParams& p, const std::string& v) { p.Set##N(ToBool(v)); },                     \
            [](const TIOParams& p) { return std::string(p.N() ? "true" : "false"); }            \
    }
// Both directions use the same NAMES table, so a known name printed by --get can be passed to
// --set.
#define ENUM_FIELD(N, T, NAMES)                                                                  \
    Field {                                                                                      \
        #N, [](TIOParams& p, const std::string& v) { p.Set##N(ToEnum<T>(v, NAMES)); },           \
            [](const TIOParams& p) { return EnumName(p.N(), NAMES); }                            \
    }

std::string JoinList(const TIEStringList& list) {
    std::string out;
    for (std::size_t i = 0; i < list.size(); ++i) out += (i ? ";" : "") + list[i];
    return Quote(out);
}

// Built on the first call and kept, so the references FindField hands out stay valid. PNG_TextKeys
// and PNG_TextValues append where the other setters replace: two --set options for one of them add
// two entries.
const std::vector<Field>& Fields() {
    static const std::vector<Field> fields = {
        INT_FIELD(Width), INT_FIELD(Height), INT_FIELD(OriginalWidth), INT_FIELD(OriginalHeight),
        INT_FIELD(BitsPerSample), INT_FIELD(SamplesPerPixel), INT_FIELD(ImageCount), INT_FIELD(DpiX),
        INT_FIELD(DpiY), BOOL_FIELD(NativePixelFormat), BOOL_FIELD(IsResource),
        ENUM_FIELD(BMP_Version, TIOBMPVersion, kBMPVersions),
        ENUM_FIELD(BMP_Compression, TIOBMPCompression, kBMPCompressions), BOOL_FIELD(BMP_HandleTransparency),
        BOOL_FIELD(PNG_Interlaced), ENUM_FIELD(PNG_Filter, TIOPNGFilter, kPNGFilters), INT_FIELD(PNG_Compression),
        Field{"PNG_Background", [](TIOParams& p, const std::string& v) { p.SetPNG_Background(ToRGB(v)); },
              [](const TIOParams& p) {
                  // Eight characters hold the '#', six digits and the closing zero. The channels
                  // are taken by name, so the text reads red first, as ToRGB expects it.
                  const TRGB c = p.PNG_Background();
                  char b[8];
                  std::snprintf(b, sizeof b, "#%02X%02X%02X", c.r, c.g, c.b);
                  return Quote(b);
              }},
        Field{"PNG_TextKeys", [](TIOParams& p, const std::string& v) { p.PNG_TextKeys().push_back(v); },
              [](const TIOParams& p) { return JoinList(p.PNG_TextKeys()); }},
        Field{"PNG_TextValues", [](TIOParams& p, const std::string& v) { p.PNG_TextValues().push_back(v); },
              [](const TIOParams& p) { return JoinList(p.PNG_TextValues()); }},
        Field{"ColorMapCount", nullptr, [](const TIOParams& p) { return std::to_string(p.ColorMapCount()); }},
        ENUM_FIELD(J2000_ColorSpace, TIOJ2000ColorSpace, kJ2000Spaces), DOUBLE_FIELD(J2000_Rate),
        ENUM_FIELD(J2000_ScalableBy, TIOJ2000ScalableBy, kJ2000Scalable), INT_FIELD(J2000_SubSamplingH),
        INT_FIELD(J2000_SubSamplingV), INT_FIELD(J2000_Reduce), DOUBLE_FIELD(J2000_Quality),
    };
    return fields;
}

const Field& FindField(const std::string& name) {
    for (const Field& f : Fields())
        if (name == f.name) return f;
    throw UsageError{"unknown field " + name};
}

// Cuts at the first '=', so a value may hold more of them: "PNG_TextValues=a=b" gives the value
// "a=b". An empty value passes here and is left to the field's own parser.
std::pair<std::string, std::string> Split(const std::string& a) {
    const auto eq = a.find('=');
    if (eq == std::string::npos) throw UsageError{"expected NAME=VALUE: " + a};
    return {a.substr(0, eq), a.substr(eq + 1)};
}

}  // namespace

// Arguments that are none of the three options stay in their order for the command's own parsing.
ParamOptions TakeParamOptions(Args& args) {
    ParamOptions o;
    Args rest;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        std::vector<std::string>* into = a == "--set" ? &o.sets : a == "--global" ? &o.globals : a == "--get" ? &o.gets : nullptr;
        if (!into) {
            rest.push_back(a);
            continue;
        }
        if (i + 1 >= args.size()) throw UsageError{a + " needs a value"};
        // Moving i on keeps the value from being read as an argument of its own; it is taken as it
        // stands, even when it begins with "--".
        into->push_back(args[++i]);
    }
    // args is replaced only after the loop, which reads from it by reference; a missing value
    // throws before this and leaves args as it was.
    args = std::move(rest);
    return o;
}

void ApplyGlobals(const ParamOptions& options) {
    auto& s = IEGlobalSettings();
    for (const std::string& a : options.globals) {
        const auto [name, value] = Split(a);
        if (name == "JPEG2000SliceMemoryThreshold")
            s.SetJPEG2000SliceMemoryThreshold(static_cast<std::int32_t>(ToInt(value)));
        else if (name == "DefaultDPIX")
            s.SetDefaultDPIX(static_cast<std::int32_t>(ToInt(value)));
        else if (name == "DefaultDPIY")
            s.SetDefaultDPIY(static_cast<std::int32_t>(ToInt(value)));
        else if (name == "MaxDecodedBytes")
            s.SetMaxDecodedBytes(ToInt(value));
        else
            throw UsageError{"unknown global setting " + name};
    }
}

void ApplySets(const ParamOptions& options, TIOParams& params) {
    for (const std::string& a : options.sets) {
        const auto [name, value] = Split(a);
        const Field& f = FindField(name);
        // Calling an empty std::function would throw bad_function_call; this test turns that into
        // a message that names the field.
        if (!f.set) throw UsageError{name + " cannot be set"};
        f.set(params, value);
    }
}

// Each member brings its comma in front, so the text fits only behind an earlier member of an open
// JSON object. Without --get options it is empty.
std::string GetFieldsJson(const ParamOptions& options, const TIOParams& params) {
    std::string out;
    for (const std::string& name : options.gets) out += ",\"" + name + "\":" + FindField(name).get(params);
    return out;
}

}  // namespace folio::probe
