// ieprobe codeclib [--load PATH [--reload]] [--calls N]: asks whether the
// codec plugin is available (N times, default 1), after loading PATH when
// given, and prints {"available":..,"fileversion":"..","log":".."} with the
// load log as the engine kept it.
#include <charconv>
#include <cstdio>
#include <string>

#include "image/buffer/iesettings.h"
#include "image/formats/plugin/iecodeclibloader.h"
#include "image/formats/bridges/iecodecservices.h"
#include "tools/ieprobe/ieprobe.h"

namespace {

using namespace ie;
using folio::probe::UsageError;

// Returns the text with its surrounding quotes, so the caller prints it with a bare %s. Bytes from
// 0x20 up, other than the quote and backslash, are copied unchanged, so UTF-8 passes through.
std::string JsonText(const std::string& s) {
    std::string out = "\"";
    for (const char ch : s) {
        // Where char is signed, a byte such as 0xE9 would be -23 and fall below 0x20; the cast
        // keeps it 233.
        const auto c = static_cast<unsigned char>(ch);
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\r': out += "\\r"; break;
        case '\n': out += "\\n"; break;
        default:
            if (c < 0x20) {
                char buf[8];
                std::snprintf(buf, sizeof buf, "\\u%04x", c);
                out += buf;
            } else {
                out += ch;
            }
        }
    }
    return out + "\"";
}

int Run(const folio::probe::Args& args) {
    std::string load;
    bool reload = false;
    int calls = 1;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // As the last argument, with no value after it, --load falls through to the unknown option
        // error.
        if (a == "--load" && i + 1 < args.size()) {
            load = args[++i];
        } else if (a == "--reload") {
            reload = true;
        } else if (a == "--calls" && i + 1 < args.size()) {
            const std::string& v = args[++i];
            const auto r = std::from_chars(v.data(), v.data() + v.size(), calls);
            // The whole text must be a number: 3x stops short of the end and is refused. 0 is
            // accepted; the loop below then does not run and available stays false.
            if (r.ec != std::errc() || r.ptr != v.data() + v.size() || calls < 0)
                throw UsageError{"--calls needs a count"};
        } else {
            throw UsageError{"unknown option " + a};
        }
    }
    // Checked after the loop, so --reload may come before --load.
    if (reload && load.empty()) throw UsageError{"--reload needs --load"};
    if (!load.empty()) IECodecLibInitialize(load, reload);
    bool available = false;
    // Only the last answer is printed.
    for (int i = 0; i < calls; ++i) available = IECodecLibAvailable();
    std::printf("{\"available\":%s,\"fileversion\":%s,\"log\":%s}\n", available ? "true" : "false",
                JsonText(IECodecLibFileVersion()).c_str(), JsonText(IEGlobalSettings().DLLLoadingLog()).c_str());
    return 0;
}

folio::probe::Register reg("codeclib", "[--load PATH [--reload]] [--calls N]", Run);

}  // namespace
