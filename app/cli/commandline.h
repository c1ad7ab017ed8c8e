// The program's parameters: flags, key=value settings and the documents to
// convert. A token is a flag only when it equals a flag's name (case
// ignored) after at most one leading "-", "--" or "/"; a key only when the
// text before its first "=" is the key. Every other token names documents.
// A flag or key token that is also the name of a file in the current folder
// is refused: "*" may have brought it in ("./name" names the file).
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace folio::app {

inline constexpr std::string_view kProductVersion = "Folioscale v3.84 (64 Bit)";
// The longest value a key takes; longer ones are refused, not cut.
inline constexpr std::size_t kMaxParameterValue = 2048;

struct TCommandLine {
    bool dorecursive = false;
    bool doautostart = false;
    bool dodeleteall = false;
    bool doautoexit = false;
    bool dominimize = false;
    bool help = false;
    bool version = false;
    std::optional<std::string> profile;
    std::optional<std::string> outputfolder;
    std::optional<std::string> mergedfilename;
    // Files, DIR/MASK patterns and list files, in order, case kept.
    std::vector<std::string> specs;

    // autostart with autoexit runs without a window.
    bool Unattended() const noexcept { return doautostart && doautoexit; }
};

// A parameter the program refuses: the one stderr line naming it.
struct TCommandLineError {
    std::string message;
};

std::variant<TCommandLine, TCommandLineError> ParseCommandLine(std::span<const std::string> args);

// Why the flags together ask for nothing the program can do, when they do:
// autoexit without autostart would end at once, writing nothing.
std::optional<TCommandLineError> FlagsProblem(const TCommandLine& cmd);

// Whether a window could open: a display (X or Wayland) or a Qt platform
// is named in the environment.
bool HaveDisplay();

// The usage text of --help.
std::string UsageText();

}  // namespace folio::app
