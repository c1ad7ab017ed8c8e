#include "app/window/commandlinestart.h"

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "app/core/folderscan.h"
#include "app/core/profiles.h"
#include "app/window/mainwindow.h"
#include "app/window/windowask.h"

namespace folio::app {

namespace {

namespace fs = std::filesystem;

constexpr const char* kProfileNotRunLine = "The run asked for was not started: mend the profile and press Start";

}  // namespace

void ProcessCommandLine(TMainWindow& window, const TCommandLine& cmd) {
    TShellSettings& settings = window.settings();
    TDocumentList& list = window.list();
    TPrompter& prompter = window.listPrompter();
    if (cmd.dominimize) window.showMinimized();
    // A run nobody starts by hand is held to the unattended run's rules: a
    // profile that cannot be read, or whose elements or values it would
    // refuse, starts nothing, said where the one who asked reads and in the
    // window. Started by hand, its faults are said before Start is reached.
    std::vector<std::string> refusal;
    std::string unread;
    if (cmd.profile && LoadProfile(settings, *cmd.profile, prompter, &unread)) window.noteProfile(*cmd.profile);
    if (cmd.profile && cmd.doautostart)
        refusal = unread.empty() ? ProfileRefusal(settings, *cmd.profile) : std::vector<std::string>{unread};
    for (const std::string& line : refusal) std::fprintf(stderr, "folioscale3: %s\n", line.c_str());
    std::string said = unread.empty() ? ProfileFaultsText(settings) : unread;
    if (!refusal.empty()) {
        said += "\n\n" + std::string(kProfileNotRunLine);
        window.addLog(QLatin1String(kProfileNotRunLine));
    }
    if (cmd.outputfolder && !cmd.outputfolder->empty()) window.setSaveInFolder(*cmd.outputfolder);
    if (cmd.mergedfilename && !cmd.mergedfilename->empty()) settings.Type("multitifffilename", *cmd.mergedfilename);
    // The box that says what the profile holds wrong stands before the
    // settings it speaks of, as the profile and the command line left them.
    if (!said.empty()) {
        window.refreshSettings();
        window.ask().Message(said);
    }
    window.addCommandLineDocuments([&] {
        for (const std::string& spec : cmd.specs) {
            if (prompter.Stopped()) break;
            const std::string ext = LowerExtension(spec);
            if (ext == ".csv" || ext == ".txt") {
                window.addListFiles({spec});
                continue;
            }
            std::string folder = FolderOf(spec);
            if (folder.empty()) folder = fs::current_path().string() + "/";
            const std::string mask = FileNameOf(spec);
            const TFolderScan found = ScanFolder(folder, {mask}, cmd.dorecursive);
            list.NoteFolders(found.Folders);
            list.AddFound(found.Files, folder, prompter);
        }
    });
    window.listChanged();
    window.refreshSettings();
    window.job().dodeleteall = cmd.dodeleteall;
    window.job().doautostart = cmd.doautostart;
    // An adding stopped part way runs nothing: the list is not what was
    // asked for.
    if (cmd.doautostart && window.addingStopped())
        window.addLog(QStringLiteral("Adding stopped: the run asked for was not started"));
    else if (cmd.doautostart && refusal.empty())
        window.startprocess();
    // The run goes on its own thread: the program ends once it has ended.
    if (cmd.doautoexit) window.afterRun([&window] { window.terminateNow(); });
}

}  // namespace folio::app
