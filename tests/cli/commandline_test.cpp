// How tokens of the command line are told apart: flags only by their exact
// names (with one optional prefix), keys only before the first "=", values
// and document specifications with their case, refusals with one reason.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/cli/commandline.h"

namespace folio::app {
namespace {

TCommandLine Parsed(std::vector<std::string> args) {
    auto r = ParseCommandLine(args);
    if (auto* e = std::get_if<TCommandLineError>(&r)) ADD_FAILURE() << "refused: " << e->message;
    return std::get_if<TCommandLine>(&r) ? std::get<TCommandLine>(r) : TCommandLine{};
}

std::string Refusal(std::vector<std::string> args) {
    auto r = ParseCommandLine(args);
    auto* e = std::get_if<TCommandLineError>(&r);
    return e ? e->message : std::string("(accepted)");
}

TEST(CommandLine, FlagsByExactNameWithOnePrefix) {
    struct Case {
        const char* token;
        bool TCommandLine::*field;
    };
    const Case cases[] = {
        {"autostart", &TCommandLine::doautostart},   {"-AutoStart", &TCommandLine::doautostart},
        {"/autoexit", &TCommandLine::doautoexit},    {"--AUTOEXIT", &TCommandLine::doautoexit},
        {"recursive", &TCommandLine::dorecursive},   {"-deleteoriginal", &TCommandLine::dodeleteall},
        {"/Minimize", &TCommandLine::dominimize},    {"--help", &TCommandLine::help},
        {"--version", &TCommandLine::version},
    };
    for (const Case& c : cases) {
        const TCommandLine cmd = Parsed({c.token});
        EXPECT_TRUE(cmd.*c.field) << c.token;
        EXPECT_TRUE(cmd.specs.empty()) << c.token;
    }
    EXPECT_TRUE(Parsed({"-autostart", "/autoexit"}).Unattended());
    EXPECT_FALSE(Parsed({"autostart"}).Unattended());
}

TEST(CommandLine, NamesInsideOtherTokensAreDocuments) {
    // A path holding a flag's or key's name sets nothing: it names documents.
    const TCommandLine cmd =
        Parsed({"autostartnow", "/data/output/*.tif", "scans/deleteoriginals/a.TIF", "//autostart", "recursive.pdf"});
    EXPECT_FALSE(cmd.doautostart);
    EXPECT_FALSE(cmd.dodeleteall);
    EXPECT_FALSE(cmd.dorecursive);
    EXPECT_FALSE(cmd.outputfolder);
    EXPECT_EQ(cmd.specs, (std::vector<std::string>{"autostartnow", "/data/output/*.tif",
                                                   "scans/deleteoriginals/a.TIF", "//autostart", "recursive.pdf"}));
}

TEST(CommandLine, KeysKeepTheCaseOfTheirValues) {
    const TCommandLine cmd =
        Parsed({"Profile=/P/Mode.QZS", "OUTPUT=/tmp/Out", "mergedfilename=Report.TIF", "In/Scan*.TIF"});
    EXPECT_EQ(cmd.profile.value_or(""), "/P/Mode.QZS");
    EXPECT_EQ(cmd.outputfolder.value_or(""), "/tmp/Out");
    EXPECT_EQ(cmd.mergedfilename.value_or(""), "Report.TIF");
    EXPECT_EQ(cmd.specs, std::vector<std::string>{"In/Scan*.TIF"});
    // Only the text before the first "=" is the key; the value may hold "=".
    EXPECT_EQ(Parsed({"output=a=b"}).outputfolder.value_or(""), "a=b");
    // A token whose text before "=" is no key and holds a path or a name
    // with an extension is a document name.
    EXPECT_EQ(Parsed({"dir/x=output.tif"}).specs, std::vector<std::string>{"dir/x=output.tif"});
    EXPECT_EQ(Parsed({"a.b=c.tif"}).specs, std::vector<std::string>{"a.b=c.tif"});
}

TEST(CommandLine, Refusals) {
    EXPECT_NE(Refusal({"--autostrat"}).find("--autostrat"), std::string::npos);
    EXPECT_NE(Refusal({"-o"}).find("-o"), std::string::npos);
    EXPECT_NE(Refusal({"-"}), "(accepted)");
    EXPECT_NE(Refusal({"output="}).find("output"), std::string::npos);
    EXPECT_NE(Refusal({"profile=" + std::string(kMaxParameterValue + 1, 'p')}).find("2048"), std::string::npos);
    EXPECT_EQ(Refusal({"profile=" + std::string(kMaxParameterValue, 'p')}), "(accepted)");
    EXPECT_NE(Refusal({""}), "(accepted)");
    // A key=value word with a key no parameter has names the nearest one, as
    // the profile reader does; read as a document it was only "not found".
    for (const auto& [token, said] :
         {std::pair{"outptu=x", "outptu= is not a parameter (output=?, see --help)"},
          std::pair{"Output_Folder=/tmp/o", "Output_Folder= is not a parameter (output=?, see --help)"},
          std::pair{"profiles=p.qzs", "profiles= is not a parameter (profile=?, see --help)"},
          std::pair{"merged=all.pdf", "merged= is not a parameter (mergedfilename=?, see --help)"}})
        EXPECT_EQ(Refusal({token}), said);
}

// A folder of its own as the current one for the test's lifetime: the
// shell's "*" expands to the names found there.
struct InScratchFolder {
    std::filesystem::path Previous = std::filesystem::current_path();
    std::filesystem::path Path;
    InScratchFolder() {
        std::string p = std::filesystem::temp_directory_path().string() + "/commandline-test-XXXXXX";
        Path = ::mkdtemp(p.data());
        std::filesystem::current_path(Path);
    }
    ~InScratchFolder() {
        std::filesystem::current_path(Previous);
        std::filesystem::remove_all(Path);
    }
};

TEST(CommandLine, AParameterWordThatIsAlsoAFileHereIsRefused) {
    InScratchFolder here;
    for (const char* name : {"deleteoriginal", "AutoStart", "--autoexit", "output=Out", "mergedfilename=m.tif",
                             "x.tif"})
        std::ofstream(name) << "x";
    std::filesystem::create_directory("recursive");
    std::filesystem::create_symlink("gone", "minimize");  // a dangling link is a name here too

    struct Case {
        const char* token;
        bool refused;
    };
    const Case cases[] = {
        {"deleteoriginal", true},       {"AutoStart", true},      {"--autoexit", true},
        {"output=Out", true},           {"mergedfilename=m.tif", true}, {"recursive", true},
        {"minimize", true},
        // Spelt as a path, the file is a document; words with no file here
        // stay parameters.
        {"./deleteoriginal", false},    {"autoexit", false},      {"-deleteoriginal", false},
        {"output=Elsewhere", false},    {"x.tif", false},
    };
    for (const Case& c : cases) {
        const std::string refusal = Refusal({c.token});
        if (c.refused)
            EXPECT_EQ(refusal, std::string(c.token) + " is both a parameter and a file here: write ./" + c.token +
                                   " for the file");
        else
            EXPECT_EQ(refusal, "(accepted)") << c.token;
    }
    EXPECT_EQ(Parsed({"./deleteoriginal"}).specs, std::vector<std::string>{"./deleteoriginal"});
    EXPECT_FALSE(Parsed({"./deleteoriginal"}).dodeleteall);
    // A shell's expansion of "*" among real parameters: the run is refused
    // before anything is set.
    EXPECT_NE(Refusal({"deleteoriginal", "x.tif", "output=../out", "autostart", "autoexit"}), "(accepted)");
}

}  // namespace
}  // namespace folio::app
