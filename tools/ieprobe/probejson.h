// JSON text for ieprobe's one-line reports.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

namespace folio::probe {

// A JSON string literal; bytes outside ASCII pass through unchanged.
inline std::string JsonString(std::string_view s) {
    std::string out = "\"";
    for (unsigned char c : s) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04x", c);
            out += buf;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

inline const char* JsonBool(bool b) { return b ? "true" : "false"; }

}  // namespace folio::probe
