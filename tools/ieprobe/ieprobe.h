// Subcommand registry of ieprobe. A subcommand file defines a function and
// registers it with a static IEProbeCommand object.
#pragma once

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace folio::probe {

using Args = std::vector<std::string>;
// Returns the process exit code; throws to report an error (exit 1).
using Handler = std::function<int(const Args&)>;

struct Command {
    std::string name;
    std::string usage;
    Handler run;
};

std::vector<Command>& Commands();

struct Register {
    Register(std::string name, std::string usage, Handler run) {
        Commands().push_back({std::move(name), std::move(usage), std::move(run)});
    }
};

// Error raised for wrong arguments: prints the usage of the command.
struct UsageError {
    std::string message;
};

// A UTF-8 text as a JSON string, quotes included.
inline std::string JsonString(const std::string& s) {
    std::string out = "\"";
    for (const unsigned char c : s) {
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

}  // namespace folio::probe
