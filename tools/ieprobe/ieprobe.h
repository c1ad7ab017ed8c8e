// Subcommand registry of ieprobe. A subcommand file defines a function and
// registers it with a static IEProbeCommand object.
#pragma once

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

}  // namespace folio::probe
