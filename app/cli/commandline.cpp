#include "app/cli/commandline.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "job/jobtext.h"

namespace folio::app {
namespace {

using folio::job::LowerAscii;

// The token less one leading "--", "-" or "/", lower-cased; nullopt when it
// has none of them.
std::optional<std::string> WithoutPrefix(std::string_view token) {
    if (token.starts_with("--")) return LowerAscii(token.substr(2));
    if (token.starts_with("-") || token.starts_with("/")) return LowerAscii(token.substr(1));
    return std::nullopt;
}

constexpr std::array<std::string_view, 5> kFlags = {"recursive", "autostart", "deleteoriginal", "autoexit", "minimize"};

bool* FlagField(TCommandLine& c, std::string_view name) {
    if (name == "recursive") return &c.dorecursive;
    if (name == "autostart") return &c.doautostart;
    if (name == "deleteoriginal") return &c.dodeleteall;
    if (name == "autoexit") return &c.doautoexit;
    if (name == "minimize") return &c.dominimize;
    return nullptr;
}

std::optional<std::string>* KeyField(TCommandLine& c, std::string_view key) {
    if (key == "profile") return &c.profile;
    if (key == "output") return &c.outputfolder;
    if (key == "mergedfilename") return &c.mergedfilename;
    return nullptr;
}

// Whether the token is read as a flag, --help/--version or key=value rather
// than as a document.
bool IsParameterWord(const std::string& token) {
    TCommandLine probe;
    const std::string lower = LowerAscii(token);
    if (FlagField(probe, lower)) return true;
    if (const auto bare = WithoutPrefix(token))
        if (FlagField(probe, *bare) || *bare == "help" || *bare == "h" || *bare == "?" || *bare == "version")
            return true;
    const std::size_t eq = token.find('=');
    return eq != std::string::npos && KeyField(probe, LowerAscii(token.substr(0, eq))) != nullptr;
}

// A shell expands "*" into every name of the current folder, so a file
// named like a parameter would silently become that parameter (a file
// "deleteoriginal" would delete every source). Such a word is refused; the
// file is still reachable as "./name", which no parameter can be.
std::optional<TCommandLineError> AlsoAFileHere(const std::string& token) {
    if (token.find('/') != std::string::npos) return std::nullopt;
    std::error_code ec;
    if (!std::filesystem::exists(std::filesystem::symlink_status(token, ec))) return std::nullopt;
    return TCommandLineError{token + " is both a parameter and a file here: write ./" + token + " for the file"};
}

// A key=value word whose key is no parameter's: a plain word before the
// "=" (letters, digits, "_" and "-"), and no file or folder of that name to
// take it as a document. Read as a document it would only be "not found".
bool LooksLikeParameter(const std::string& token, std::size_t eq) {
    if (eq == 0) return false;
    for (char c : std::string_view(token).substr(0, eq))
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_' && c != '-') return false;
    std::error_code ec;
    if (std::filesystem::exists(std::filesystem::symlink_status(token, ec))) return false;
    const std::size_t slash = token.rfind('/');
    return slash == std::string::npos || !std::filesystem::is_directory(token.substr(0, slash + 1), ec);
}

// The key a mistyped one most likely meant.
std::string_view NearestKey(std::string_view key) {
    static constexpr std::string_view kKeys[] = {"profile", "output", "mergedfilename"};
    const std::string lower = LowerAscii(key);
    // A key cut short or run on ("merged=", "output_folder=") is that key.
    for (std::string_view k : kKeys)
        if (k.starts_with(lower) || lower.starts_with(k)) return k;
    std::string_view nearest = kKeys[0];
    std::size_t best = std::string::npos;
    for (std::string_view k : kKeys)
        if (const std::size_t d = folio::job::EditDistance(lower, k); d < best) {
            best = d;
            nearest = k;
        }
    return nearest;
}

// The folder of the guides: the one installed with the running program,
// else, for a program of the build, the one the build links beside it
// (the source tree's); the installed one's name when neither is there.
std::string DocsFolder() {
    std::error_code ec;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
    const std::filesystem::path installed = self.parent_path() / FOLIO_DOCS_FROM_PROGRAM / "docs";
    if (!ec)
        for (const std::filesystem::path& docs : {installed, self.parent_path() / "docs"})
            if (std::filesystem::is_regular_file(docs / "GUIDE.md", ec))
                return std::filesystem::weakly_canonical(docs, ec).string() + "/";
    return installed.lexically_normal().string() + "/";
}

}  // namespace

bool HaveDisplay() {
    for (const char* name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"}) {
        const char* v = std::getenv(name);
        if (v && *v) return true;
    }
    return false;
}

std::variant<TCommandLine, TCommandLineError> ParseCommandLine(std::span<const std::string> args) {
    TCommandLine c;
    for (const std::string& token : args) {
        if (IsParameterWord(token))
            if (auto clash = AlsoAFileHere(token)) return *clash;
        const std::string lower = LowerAscii(token);
        if (std::find(kFlags.begin(), kFlags.end(), lower) != kFlags.end()) {
            *FlagField(c, lower) = true;
            continue;
        }
        if (const auto bare = WithoutPrefix(token)) {
            if (bool* flag = FlagField(c, *bare)) {
                *flag = true;
                continue;
            }
            if (*bare == "help" || *bare == "h" || *bare == "?") {
                c.help = true;
                continue;
            }
            if (*bare == "version") {
                c.version = true;
                continue;
            }
        }
        const std::size_t eq = token.find('=');
        if (eq != std::string::npos) {
            const std::string key = LowerAscii(token.substr(0, eq));
            if (auto* field = KeyField(c, key)) {
                std::string value = token.substr(eq + 1);
                if (value.empty()) return TCommandLineError{key + "= needs a value"};
                // The Save In folder is trimmed here, once, as a pasted
                // path often needs; the trimmed text is what is checked
                // and used. A blank one names no folder.
                if (key == "output") {
                    value = folio::job::Trim(value);
                    if (value.empty()) return TCommandLineError{"The Save In Folder does not Exist: output= is blank"};
                }
                if (value.size() > kMaxParameterValue)
                    return TCommandLineError{key + "= takes at most " + std::to_string(kMaxParameterValue) +
                                             " characters"};
                *field = value;
                continue;
            }
            if (LooksLikeParameter(token, eq))
                return TCommandLineError{token.substr(0, eq) + "= is not a parameter (" +
                                         std::string(NearestKey(token.substr(0, eq))) + "=?, see --help)"};
        }
        // A leading "-" is never a document: a mistyped flag must not be
        // searched for as a file.
        if (token.starts_with("-")) return TCommandLineError{"unknown option \"" + token + "\" (see --help)"};
        if (token.empty()) return TCommandLineError{"an empty parameter names no document"};
        c.specs.push_back(token);
    }
    return c;
}

std::optional<TCommandLineError> FlagsProblem(const TCommandLine& cmd) {
    if (cmd.doautoexit && !cmd.doautostart && !cmd.help && !cmd.version)
        return TCommandLineError{
            "autoexit without autostart runs nothing: add autostart to run the batch and end, or leave out "
            "autoexit to open the window"};
    return std::nullopt;
}

std::string UsageText() {
    return std::string(kProductVersion) +
           "\n"
           "Usage: folioscale3 [SPEC]... [profile=FILE] [output=DIR] [mergedfilename=NAME]\n"
           "                   [recursive] [deleteoriginal] [minimize] autostart autoexit\n"
           "\n"
           "SPEC is a document, DIR/MASK (\"*\" and \"?\"; a MASK alone means the current\n"
           "folder) or a .csv/.txt list of documents. Flags may carry one leading \"-\",\n"
           "\"--\" or \"/\"; case is ignored. With autostart and autoexit the batch runs\n"
           "once without a window: the status log goes to stdout, oldest line first,\n"
           "failures to stderr as well.\n"
           "\n"
           "  profile=FILE         settings profile (.qzs) applied after the saved settings\n"
           "  output=DIR           Save In folder (created when missing)\n"
           "  mergedfilename=NAME  name of the merged output file\n"
           "  recursive            search the sub-folders of DIR/MASK as well\n"
           "  deleteoriginal       delete each source once all its pages were written\n"
           "  minimize             start the window minimised\n"
           "  --help, --version\n"
           "\n"
           "Exit status: 0 every page written; 1 the run went but a document was not\n"
           "found or not added, a row, page or file failed, pages past a document's end\n"
           "were skipped, deleteoriginal kept a source, the log could not be written,\n"
           "or the run was stopped; 2 nothing was run (a parameter, folder, merged file\n"
           "name or name setting was refused; a profile was refused: no profile, an\n"
           "element no profile has, a value that cannot be read; autoexit without\n"
           "autostart; a parameter word is also a file here; or\n"
           "\"Nothing to convert\": no document named was found or could be added).\n"
           "\n"
           "The guide: " +
           DocsFolder() + "GUIDE.md\nEvery profile element: " + DocsFolder() + "PROFILES.md\n";
}

}  // namespace folio::app
