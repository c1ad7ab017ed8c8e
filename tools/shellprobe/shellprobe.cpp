// shellprobe: drives the shell core as the window would, without one, and
// prints what happens as JSON lines.
//
//   shellprobe list [--answer PW]... [--filter F] [--subfolders]
//                   [--refuse-damaged] [--edit ROW COLUMN TEXT]...
//                   [--sort MODE] [--save OUT] [INPUT]...
//     .csv/.txt inputs are list files, folders are searched (Load Folders
//     with the filter and sub-folder answer), anything else is added as one
//     document. Passwords answer the unlock prompts in turn, then Cancel.
//     --refuse-damaged: a document that cannot be read at all leaves no
//     row, as in the window.
//     Then the edits (rows from 0, columns by name), the sort (asc, desc,
//     ascf, descf) and the save. Prints {"prompt":..}, {"log":..} and
//     {"message":..} as they happen, one {"row":N,"Col_Filename":..} per
//     row, and {"folderlinks":[..],"temporglist":[..]} after a search.
//
//   shellprobe settings [--ini] [STEP]... [--save-profile F] [--save-ini]
//     --ini first loads the auto-saved settings; the steps run in order:
//     --select NAME TEXT, --type NAME TEXT, --check NAME on|off,
//     --profile F (as the command line), --open-profile F (as the dialog).
//     Prints {"message":..} as they happen, then
//     {"item":NAME,"text":..,"index":I,"checked":B} per item.
//
//   shellprobe profile-elements
//     Prints the Markdown table of the elements a profile may hold, which
//     scripts/make_profiles_doc puts into docs/PROFILES.md.
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "app/core/autosave/autosave.h"
#include "app/core/doclist.h"
#include "app/core/profiles.h"
#include "app/core/settingsstore.h"
#include "app/core/shelltext.h"
#include "image/engine/ieengine.h"
#include "tools/ieprobe/probejson.h"
#include "tools/shellprobe/profiletable.h"

namespace {

using folio::app::TAnswerPrompter;
using folio::probe::JsonString;

constexpr std::array<const char*, folio::job::kColumnCount> kColumnNames = {
    "Col_Filename", "Col_NoOfPages", "Col_pagerange", "Col_Title",    "Col_Subject",
    "Col_Keywords", "Col_filepath",  "Col_ActualPath", "Col_istiled", "Col_UnlockPassword"};

struct EUsage : std::runtime_error {
    using std::runtime_error::runtime_error;
};

void Echo(const TAnswerPrompter::Said& said) {
    const char* key = said.What == TAnswerPrompter::Said::Prompt  ? "prompt"
                      : said.What == TAnswerPrompter::Said::Log   ? "log"
                      : said.What == TAnswerPrompter::Said::Question ? "question"
                                                                     : "message";
    std::printf("{\"%s\":%s}\n", key, JsonString(said.Text).c_str());
    std::fflush(stdout);
}

// Arguments taken from the front, each option checked for its values.
class TArgs {
public:
    TArgs(int argc, char** argv, int first) : fArgs(argv + first, argv + argc) {}
    bool More() const { return fPos < fArgs.size(); }
    std::string Next(const char* what) {
        if (!More()) throw EUsage(std::string("missing ") + what);
        return fArgs[fPos++];
    }
    bool Take(const char* option) {
        if (More() && fArgs[fPos] == option) {
            ++fPos;
            return true;
        }
        return false;
    }
    const std::string& Peek() const { return fArgs[fPos]; }

private:
    std::vector<std::string> fArgs;
    std::size_t fPos = 0;
};

folio::job::TColumn ColumnNamed(const std::string& name) {
    for (std::size_t i = 0; i < kColumnNames.size(); ++i)
        if (folio::app::LowerAscii(kColumnNames[i]) == folio::app::LowerAscii(name))
            return static_cast<folio::job::TColumn>(i);
    throw EUsage("no column named " + name);
}

folio::app::TSortMode SortMode(const std::string& mode) {
    if (mode == "asc") return folio::app::TSortMode::asc;
    if (mode == "desc") return folio::app::TSortMode::desc;
    if (mode == "ascf") return folio::app::TSortMode::ascf;
    if (mode == "descf") return folio::app::TSortMode::descf;
    throw EUsage("no sort mode " + mode);
}

std::string JsonList(const std::vector<std::string>& items) {
    std::string out = "[";
    for (std::size_t i = 0; i < items.size(); ++i) out += (i ? "," : "") + JsonString(items[i]);
    return out + "]";
}

bool IsFolder(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

int RunList(TArgs& args) {
    struct Edit {
        std::int32_t Row;
        folio::job::TColumn Column;
        std::string Text;
    };
    std::vector<std::string> answers, inputs;
    std::vector<Edit> edits;
    std::string filter, sort, save;
    bool subfolders = false, refuseDamaged = false;
    while (args.More()) {
        if (args.Take("--answer")) answers.push_back(args.Next("password"));
        else if (args.Take("--refuse-damaged"))
            refuseDamaged = true;
        else if (args.Take("--filter")) filter = args.Next("filter");
        else if (args.Take("--subfolders")) subfolders = true;
        else if (args.Take("--sort")) sort = args.Next("sort mode");
        else if (args.Take("--save")) save = args.Next("output file");
        else if (args.Take("--edit")) {
            Edit e;
            e.Row = std::stoi(args.Next("row"));
            e.Column = ColumnNamed(args.Next("column"));
            e.Text = args.Next("text");
            edits.push_back(e);
        } else if (args.Peek().rfind("--", 0) == 0) throw EUsage("unknown option " + args.Peek());
        else inputs.push_back(args.Next("input"));
    }
    TAnswerPrompter prompter(answers);
    prompter.Echo = &Echo;
    folio::app::TDocumentList list;
    list.SetRefuseDamaged(refuseDamaged);
    bool searched = false;
    for (const std::string& input : inputs) {
        if (IsFolder(input)) {
            list.LoadFolders(input, filter, subfolders, prompter);
            searched = true;
        } else {
            list.AddChosenFiles({input}, prompter);
        }
    }
    for (const Edit& e : edits) {
        if (e.Row < 0 || e.Row >= list.RowCount()) throw EUsage("no row " + std::to_string(e.Row));
        list.EditCell(e.Row, e.Column, e.Text);
    }
    if (!sort.empty()) list.sortfilelist(SortMode(sort));
    if (!save.empty()) list.savelisttocsv(save, &prompter);
    for (std::int32_t r = 0; r < list.RowCount(); ++r) {
        std::string line = "{\"row\":" + std::to_string(r);
        for (std::size_t c = 0; c < kColumnNames.size(); ++c)
            line += ",\"" + std::string(kColumnNames[c]) + "\":" +
                    JsonString(list.Cell(r, static_cast<folio::job::TColumn>(c)));
        std::printf("%s}\n", line.c_str());
    }
    if (searched)
        std::printf("{\"folderlinks\":%s,\"temporglist\":%s}\n", JsonList(list.folderlinks()).c_str(),
                    JsonList(list.temporglist()).c_str());
    return 0;
}

int RunSettings(TArgs& args) {
    folio::app::TShellSettings settings;
    TAnswerPrompter prompter;
    prompter.Echo = &Echo;
    const folio::app::TAutoSaveStore store;
    if (args.Take("--ini")) store.Load(settings, &prompter);
    std::string saveProfile;
    bool saveIni = false;
    while (args.More()) {
        if (args.Take("--select")) {
            const std::string name = args.Next("item"), text = args.Next("text");
            if (!settings.Has(name) || !settings.Select(name, text))
                throw EUsage("cannot select '" + text + "' in " + name);
        } else if (args.Take("--type")) {
            const std::string name = args.Next("item"), text = args.Next("text");
            if (!settings.Has(name) || !settings.Type(name, text))
                throw EUsage("cannot type '" + text + "' into " + name);
        } else if (args.Take("--check")) {
            const std::string name = args.Next("item"), state = args.Next("on|off");
            if (!settings.Has(name) || settings.Def(name).Kind != folio::job::sikCheck || (state != "on" && state != "off"))
                throw EUsage("cannot set " + name + " " + state);
            settings.Check(name, state == "on");
        } else if (args.Take("--profile")) {
            folio::app::LoadProfile(settings, args.Next("profile"), prompter);
        } else if (args.Take("--open-profile")) {
            folio::app::OpenProfile(settings, args.Next("profile"), prompter);
        } else if (args.Take("--save-profile")) {
            saveProfile = args.Next("profile");
        } else if (args.Take("--save-ini")) {
            saveIni = true;
        } else {
            throw EUsage("unknown option " + args.Peek());
        }
    }
    if (!saveProfile.empty()) folio::app::SaveProfile(settings, saveProfile, &prompter);
    if (saveIni) store.Save(settings);
    for (std::string_view name : settings.Names()) {
        const std::string n(name);
        std::printf("{\"item\":%s,\"text\":%s,\"index\":%d,\"checked\":%s}\n", JsonString(n).c_str(),
                    JsonString(settings.Text(n)).c_str(), settings.Index(n), folio::probe::JsonBool(settings.Checked(n)));
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string command = argc > 1 ? argv[1] : "";
    try {
        ie::IEStartEngine();
        TArgs args(argc, argv, 2);
        if (command == "list") return RunList(args);
        if (command == "settings") return RunSettings(args);
        if (command == "profile-elements") {
            std::fputs(folio::probe::ProfileElementTable().c_str(), stdout);
            return 0;
        }
        throw EUsage("usage: shellprobe list|settings|profile-elements [OPTIONS]...");
    } catch (const EUsage& e) {
        std::fprintf(stderr, "shellprobe %s: %s\n", command.c_str(), e.what());
        return 2;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "shellprobe %s: %s\n", command.c_str(), e.what());
        return 1;
    }
}
