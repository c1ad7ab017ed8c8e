/*
 * Checks the file and text helpers: temporary names, existence, removal of files through a helper
 * process, extensions and URL kinds, version notes in shared objects, and numbers as text. Tests
 * that touch the disk share a fixture with a private folder, which also restores the global
 * settings they change. The helper process is observed from outside through /proc, by the
 * descriptors it holds, so those tests depend on Linux. The number tests run under a swapped
 * global locale to show that it does not leak into the output. Most of the rest are tables of
 * input and expected result.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <locale>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "image/buffer/iefiles.h"
#include "image/buffer/iesettings.h"
#include "image/buffer/ietext.h"

namespace fs = std::filesystem;
using namespace ie;

namespace {

class FilesDir : public ::testing::Test {
protected:
    void SetUp() override {
        // The test name can go into the path as it is, since plain fixture tests have no slash in
        // their names. Clearing first removes what an earlier process with the same id may have
        // left.
        dir = fs::temp_directory_path() / ("iefiles-" + std::to_string(::getpid()) + "-" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override {
        // Both settings are process-wide and changed by tests here, so they are put back even if a
        // test stopped at a failed assertion.
        IEGlobalSettings().SetDefTempPath("");
        IEGlobalSettings().SetUseDefaultFileExists(false);
        fs::remove_all(dir);
    }
    // The folder with a trailing slash, because the functions under test use a path as a bare
    // prefix.
    std::string D() const { return dir.string() + "/"; }
    fs::path dir;
};

// Writes one byte. The temporary stream is closed at the end of the statement, so the file is
// complete on return.
void Touch(const fs::path& p) { std::ofstream(p) << "x"; }

// A locale whose numbers use "," for the decimal point and "." for groups.
struct CommaDecimal : std::numpunct<char> {
    char do_decimal_point() const override { return ','; }
    char do_thousands_sep() const override { return '.'; }
    // The escape is the byte value 3, meaning groups of three digits, not the character "3".
    std::string do_grouping() const override { return "\3"; }
};

}  // namespace

// ---- temporary names and existence ---------------------------------------

TEST_F(FilesDir, TempNamesFollowTheDefaultsAndAvoidExistingFiles) {
    const std::regex form(R"(~ietemp-[0-9A-F]{8}\.tmp)");
    const std::string sys = IEMakeTempFileName();
    EXPECT_TRUE(sys.starts_with(IEGetSystemTempPath())) << sys;
    // Matching the rest right after the system path also shows that this path ends with its
    // separator.
    EXPECT_TRUE(std::regex_match(sys.substr(IEGetSystemTempPath().size()), form)) << sys;

    IEGlobalSettings().SetDefTempPath(D());
    const std::string mine = IEMakeTempFileName("IMG");
    EXPECT_TRUE(std::regex_match(mine.substr(D().size()), std::regex(R"(IMG-[0-9A-F]{8}\.tmp)"))) << mine;
    EXPECT_FALSE(fs::exists(mine)) << "the name only, no file";

    // No separator is added after a given path.
    const std::string glued = IEMakeTempFileName("p", dir.string(), ".x");
    EXPECT_TRUE(glued.starts_with(dir.string() + "p-")) << glued;

    // Names handed out never exist, across many draws in a filling folder.
    for (int i = 0; i < 200; ++i) {
        const std::string n = IEMakeTempFileName("b", D(), ".t");
        ASSERT_FALSE(fs::exists(n));
        // Takes the name, so that later draws have something to avoid.
        Touch(n);
    }
}

TEST_F(FilesDir, ExistenceIgnoresFoldersAndHonoursTheLinkSetting) {
    Touch(dir / "f");
    fs::create_directory(dir / "sub");
    fs::create_symlink(dir / "gone", dir / "dangling");
    fs::create_symlink(dir / "sub", dir / "tosub");
    // With the setting off, a link counts as existing by itself, whatever it points to. With it
    // on, the target decides: a dangling link and a link to a folder both become false.
    struct Case {
        const char* name;
        bool plain, followed;
    } cases[] = {
        {"f", true, true},          {"sub", false, false},     {"missing", false, false},
        {"dangling", true, false},  {"tosub", true, false},
    };
    for (const auto& c : cases) {
        IEGlobalSettings().SetUseDefaultFileExists(false);
        EXPECT_EQ(IEFileExists(D() + c.name), c.plain) << c.name;
        EXPECT_EQ(IEFileExistsW(IEUtf8ToUtf16(D() + c.name)), c.plain) << c.name;
        IEGlobalSettings().SetUseDefaultFileExists(true);
        EXPECT_EQ(IEFileExists(D() + c.name), c.followed) << c.name;
    }
}

// ---- names and extensions ---------------------------------------------------

// Processes other than this one that hold a file whose name was path.
int HoldersOf(const std::string& path) {
    // Adds one for each matching descriptor, so a process holding the file twice would count as
    // two.
    int n = 0;
    std::error_code ec;
    for (const auto& proc : fs::directory_iterator("/proc", ec)) {
        const std::string pid = proc.path().filename().string();
        // Entries of /proc that are not all digits are not processes.
        if (pid.find_first_not_of("0123456789") != std::string::npos || pid == std::to_string(::getpid())) continue;
        std::error_code fe;
        // A process that has ended, or whose descriptors may not be read, gives an empty range
        // here instead of an exception.
        for (const auto& fd : fs::directory_iterator(proc.path() / "fd", fe)) {
            std::error_code le;
            // Linux appends " (deleted)" to the link of an open file whose name was removed, so a
            // file that still has its name is not counted.
            if (fs::read_symlink(fd.path(), le).string() == path + " (deleted)") ++n;
        }
    }
    return n;
}

// Every name goes, whatever it names; a link goes, never its target; the
// helper that frees the written files' blocks (of 256 MB and more) lets
// them go and ends.
TEST_F(FilesDir, FilesRemovedAsideAreGoneAndLetGo) {
    std::vector<std::string> files;
    for (int i = 0; i < 3; ++i) {
        files.push_back(D() + "work" + std::to_string(i) + ".dat");
        // Blocks taken, not written: as many on the disk at no cost.
        const int fd = ::open(files.back().c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        ASSERT_GE(fd, 0);
        // Three files of 100 MB make 300 MB, which is past the 256 MB the helper needs.
        // posix_fallocate returns the error number itself, so zero is success.
        ASSERT_EQ(::posix_fallocate(fd, 0, off_t{100} << 20), 0);
        ::close(fd);
    }
    // Holds one byte despite its name, and adds a file too small to matter for the total.
    files.push_back(D() + "empty.dat");
    Touch(files.back());
    const fs::path outside = dir / "keep";
    fs::create_directories(outside);
    std::ofstream(outside / "source.tif") << "source";
    files.push_back(D() + "link.dat");
    fs::create_symlink(outside / "source.tif", files.back());
    // Never created: a name that does not exist must not upset the removal of the others.
    files.push_back(D() + "missing.dat");
    IERemoveFilesAside(files);
    for (const std::string& f : files) {
        struct stat st {};
        // lstat looks at the name itself, so a link left behind would be found even if its target
        // had gone.
        EXPECT_NE(::lstat(f.c_str(), &st), 0) << f;
    }
    std::ifstream kept(outside / "source.tif");
    std::string text;
    kept >> text;
    EXPECT_EQ(text, "source");
    // The helper ends once this process has let go: awaited, not timed (a
    // minute at most, a hang guard).
    for (int i = 0; i < 600 && HoldersOf(files[0]) > 0; ++i) ::usleep(100000);
    // Must be zero before the same names are used again below, because HoldersOf tells files apart
    // by their former path alone.
    EXPECT_EQ(HoldersOf(files[0]), 0);
    IERemoveFilesAside({});

    // A run's last files: held, names gone, until the program lets go.
    for (int i = 0; i < 3; ++i) {
        const int fd = ::open(files[i].c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::posix_fallocate(fd, 0, off_t{100} << 20), 0);
        ::close(fd);
    }
    // With true the blocks are not freed at once: one helper keeps the files open until
    // IELetGoHeldFiles is called.
    IERemoveFilesAside({files[0], files[1], files[2]}, true);
    EXPECT_FALSE(fs::exists(files[0]));
    EXPECT_EQ(HoldersOf(files[0]), 1);
    IELetGoHeldFiles();
    for (int i = 0; i < 600 && HoldersOf(files[0]) > 0; ++i) ::usleep(100000);
    EXPECT_EQ(HoldersOf(files[0]), 0);
}

// What each descriptor of process pid names, by number.
std::map<int, std::string> DescriptorsOf(const std::string& pid) {
    // Ordered by descriptor number, which the comparison with 0 to 5 in the next test relies on. A
    // process that cannot be read gives an empty map.
    std::map<int, std::string> fds;
    std::error_code ec;
    for (const auto& fd : fs::directory_iterator("/proc/" + pid + "/fd", ec)) {
        std::error_code le;
        fds[std::stoi(fd.path().filename().string())] = fs::read_symlink(fd.path(), le).string();
    }
    return fds;
}

// The helper holds exactly the files handed to it, as 3, 4, 5, with its
// input the pipe and its output nowhere, not a descriptor this process
// left open to children; it is our own program, no child of ours, and it
// holds them after this process let go, until the pipe is closed.
TEST_F(FilesDir, TheHelperHoldsExactlyTheFilesUntilLetGo) {
    std::vector<std::string> files;
    std::vector<int> held;
    for (int i = 0; i < 3; ++i) {
        files.push_back(D() + "held" + std::to_string(i) + ".dat");
        Touch(files.back());
        // Close-on-exec, so the helper can have these files only because they were handed to it.
        held.push_back(::open(files.back().c_str(), O_RDONLY | O_CLOEXEC));
        ASSERT_GE(held.back(), 0);
    }
    Touch(D() + "inherited.dat");
    // Opened without O_CLOEXEC on purpose: a child started by exec would inherit it, and it would
    // show up as an extra number in the helper's list.
    const int inherited = ::open((D() + "inherited.dat").c_str(), O_RDONLY);
    ASSERT_GE(inherited, 0);
    // The result is this process's end of the pipe. Closing it is the signal to let go, so it
    // stays open until the checks are done.
    const int letGo = IEHoldFilesAside(held);
    ::close(inherited);
    ASSERT_GE(letGo, 0) << "no helper started";
    // Once names and own descriptors are gone, the helper alone keeps the files alive, and their
    // links carry the "(deleted)" suffix searched for below.
    for (std::size_t i = 0; i < files.size(); ++i) {
        ::unlink(files[i].c_str());
        ::close(held[i]);
    }
    std::vector<std::string> holders;
    std::error_code ec;
    for (const auto& proc : fs::directory_iterator("/proc", ec)) {
        const std::string pid = proc.path().filename().string();
        if (pid.find_first_not_of("0123456789") != std::string::npos || pid == std::to_string(::getpid())) continue;
        for (const auto& [fd, what] : DescriptorsOf(pid))
            if (what == files[0] + " (deleted)") holders.push_back(pid);
    }
    // One entry means one process with one descriptor for the file; a second copy of the
    // descriptor would fail here too.
    ASSERT_EQ(holders.size(), 1u);
    const std::string helper = holders[0];
    std::error_code le;
    EXPECT_EQ(fs::read_symlink("/proc/" + helper + "/exe", le).filename(), "folioscale3-letgo");
    std::ifstream stat("/proc/" + helper + "/stat");
    std::string pid, name, state, parent;
    // The line begins with process id, name in brackets, state and parent id. Splitting at blanks
    // works because the helper's name has none.
    stat >> pid >> name >> state >> parent;
    EXPECT_NE(parent, std::to_string(::getpid()));
    const auto fds = DescriptorsOf(helper);
    std::vector<int> numbers;
    for (const auto& [fd, what] : fds) numbers.push_back(fd);
    EXPECT_EQ(numbers, (std::vector<int>{0, 1, 2, 3, 4, 5}));
    EXPECT_TRUE(fds.count(0) && fds.at(0).starts_with("pipe:"));
    for (int fd : {1, 2}) EXPECT_TRUE(fds.count(fd) && fds.at(fd) == "/dev/null") << fd;
    // The order is kept as well: the file at index i must sit on descriptor 3 + i.
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(fds.count(3 + i) && fds.at(3 + i) == files[i] + " (deleted)") << i;
    ::close(letGo);
    // The helper ends once its input ends: awaited, not timed (a minute at
    // most, a hang guard); whoever reaps it may leave it a zombie for a while.
    const auto running = [&] {
        std::ifstream now("/proc/" + helper + "/stat");
        std::string p, n, st;
        // An unreadable stat file means the process is gone, and state Z means it has ended but
        // was not yet reaped; both count as not running.
        return bool(now >> p >> n >> st) && st != "Z";
    };
    for (int i = 0; i < 600 && running(); ++i) ::usleep(100000);
    EXPECT_FALSE(running());
    // With nothing to hold there is no pipe to return, hence -1.
    EXPECT_EQ(IEHoldFilesAside({}), -1);
}

TEST(FileNames, ExtensionsAreLowerCasedFromTheLastNameOnly) {
    // The last dot after the last slash decides: "/a.b/page" has no extension, "x.tar.GZ" gives
    // ".gz", and a name that is just a dot and a word is all extension. Lower-casing goes beyond
    // ASCII.
    struct Case {
        const char* name;
        const char* withDot;
    } cases[] = {
        {"/a/b/PAGE.TIF", ".tif"}, {"/a.b/page", ""},       {"x.tar.GZ", ".gz"},
        {"noext", ""},             {"/a/b/.hidden", ".hidden"}, {"/a/ÄRGER.ÄÖ", ".äö"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(IEExtractFileExt(c.name, true), c.withDot) << c.name;
        // The empty case is split off because stepping past the dot would otherwise go beyond the
        // terminator.
        const std::string bare = *c.withDot ? std::string(c.withDot + 1) : "";
        EXPECT_EQ(IEExtractFileExt(c.name, false), bare) << c.name;
        EXPECT_EQ(IEExtractFileExtW(IEUtf8ToUtf16(c.name), true), IEUtf8ToUtf16(c.withDot)) << c.name;
    }
}

TEST(FileNames, ExtensionInMaskList) {
    // The extension may come with or without its dot and in either case, but a mask must match it
    // whole: "tiff" is not in "*.tif", nor "jpg" in "*.jp". "*.*" also accepts an empty extension,
    // while the empty entry after a trailing semicolon accepts nothing.
    struct Case {
        const char* ext;
        const char* list;
        bool found;
    } cases[] = {
        {"TIF", "*.tif;*.tiff", true}, {".Tif", "*.tif;*.tiff", true}, {"tiff", "*.tif", false},
        {"", "*.*;", true},            {"", "*.*", true},              {"xyz", "*.*", true},
        {"", "*.tif;", false},         {".", "*.tif;.;", false},       {"jpe", "*.JPG;*.JPE", true},
        {"jpg", "*.jp", false},        {"tif", "*.*;*.tif", true},
    };
    for (const auto& c : cases) EXPECT_EQ(IEExtensionInList(c.ext, c.list), c.found) << c.ext << " in " << c.list;
}

TEST(FileNames, URLKinds) {
    // The scheme must stand at the very start and be followed by both slashes, in upper or lower
    // case; anything else is 0.
    EXPECT_EQ(IEGetURLType("http://x/y.tif"), 1);
    EXPECT_EQ(IEGetURLType("HTTPS://x/y.tif"), 2);
    EXPECT_EQ(IEGetURLType("Ftp://x"), 3);
    EXPECT_EQ(IEGetURLType("/home/http://x"), 0);
    EXPECT_EQ(IEGetURLType("http:/x"), 0);
    EXPECT_EQ(IEGetURLType(""), 0);
}

// ---- module versions ---------------------------------------------------------

// A shared object built by the real toolchain with the version note written
// as the header documents.
TEST_F(FilesDir, VersionNoteOfABuiltSharedObject) {
    // The note starts with the name length 11 (ten letters and the zero), the data length 8 and
    // the type 1. The name is padded to a multiple of four, then two words carry two numbers each,
    // high half first: 5 and 3, then 0 and 17, read as 5.3.0.17.
    std::ofstream(dir / "v.s") << ".section .note.folioscale.version,\"a\",@note\n"
                                  ".long 11, 8, 1\n.asciz \"Folioscale\"\n.balign 4\n"
                                  ".long (5<<16|3), (0<<16|17)\n"
                                  ".text\n.globl f\nf: ret\n";
    const std::string so = D() + "libver.so";
    const std::string cmd = "cc -shared -nostdlib -o '" + so + "' '" + (dir / "v.s").string() + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
    EXPECT_EQ(IEGetFileVersion(so), "5.3.0.17");
    // A bare name is searched on the library path, not in the working folder.
    const fs::path cwd = fs::current_path();
    // The library now lies in the working folder, so an empty answer shows that this folder is not
    // searched.
    fs::current_path(dir);
    EXPECT_EQ(IEGetFileVersion("libver.so"), "");
    ::setenv("LD_LIBRARY_PATH", dir.c_str(), 1);
    // The variable was set while the process runs, so the search has to read it at the time of the
    // call.
    EXPECT_EQ(IEGetFileVersion("libver.so"), "5.3.0.17");
    ::unsetenv("LD_LIBRARY_PATH");
    // The working folder belongs to the whole process and has to be restored before TearDown
    // deletes this one.
    fs::current_path(cwd);
}

TEST_F(FilesDir, VersionOfFilesWithoutANoteOrBrokenIsEmpty) {
    // Hand-built ELF64: header, one note, two section headers.
    std::vector<std::uint8_t> f(96 + 128, 0);
    // Stores the low n bytes of v at off, lowest byte first, to match the little-endian mark in
    // the header.
    auto put = [&](std::size_t off, std::uint64_t v, int n) {
        for (int i = 0; i < n; ++i) f[off + i] = std::uint8_t(v >> (8 * i));
    };
    // The literal is split because E is a hex digit and would otherwise be taken into the \x7F
    // escape.
    const char ident[] = "\x7F" "ELF\x02\x01\x01";
    std::memcpy(f.data(), ident, 7);
    put(0x28, 96, 8);  // e_shoff
    put(0x3A, 64, 2);  // e_shentsize
    put(0x3C, 2, 2);   // e_shnum
    put(64, 11, 4), put(68, 8, 4), put(72, 1, 4);
    // Eleven bytes include the closing zero. Padded to twelve they end at 88, where the version
    // words begin.
    std::memcpy(&f[76], "Folioscale", 11);
    put(88, (1u << 16) | 2, 4), put(92, (3u << 16) | 4, 4);
    put(96 + 64 + 4, 7, 4);      // sh_type = note
    put(96 + 64 + 0x18, 64, 8);  // sh_offset
    put(96 + 64 + 0x20, 32, 8);  // sh_size
    auto write = [&](const std::vector<std::uint8_t>& bytes) {
        std::ofstream(dir / "m.so", std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        return IEGetFileVersion(D() + "m.so");
    };
    // Shows that the intact file is readable, so each empty result below comes from the one field
    // damaged after restoring the good copy.
    EXPECT_EQ(write(f), "1.2.3.4");
    const auto good = f;
    // Added in 32 bits to the 24 bytes of note header and name before it, this size would wrap
    // round to 8 and seem to fit.
    put(68, 0xFFFFFFF0u, 4);  // descriptor size past the section
    EXPECT_EQ(write(f), "");
    f = good;
    put(0x28, 1ull << 60, 8);  // section headers far outside the file
    EXPECT_EQ(write(f), "");
    f = good;
    // A size of one terabyte must be rejected against the file's real length rather than
    // allocated.
    put(96 + 64 + 0x20, 1ull << 40, 8);  // enormous note
    EXPECT_EQ(write(f), "");
    f = good;
    // Forty bytes is 0x28, so the file ends exactly where the offset of the section headers should
    // begin.
    f.resize(40);  // cut inside the header
    EXPECT_EQ(write(f), "");
    EXPECT_EQ(IEGetFileVersion(D() + "absent.so"), "");
    EXPECT_EQ(IEGetFileVersion(dir.string()), "");
}

// ---- numbers as text ---------------------------------------------------------

class NumberText : public ::testing::Test {
protected:
    // Every number test runs under a comma-decimal global locale too.
    void SetUp() override { saved = std::locale::global(std::locale(std::locale::classic(), new CommaDecimal)); }
    // Other tests in the process would otherwise format under the comma locale. The facet needs no
    // delete, as the locale owns it.
    void TearDown() override { std::locale::global(saved); }
    std::locale saved;
};

TEST_F(NumberText, FloatTextAlwaysUsesAPoint) {
    // Fifteen significant digits are kept, which turns 0.1 + 0.2 into 0.3. A number with sixteen
    // digits before the point switches to exponent form, as does 0.00001, while 0.0001 is still
    // written out.
    struct Case {
        double v;
        const char* text;
    } cases[] = {
        {2.5, "2.5"},       {2, "2"},           {-0.75, "-0.75"},    {0.0001, "0.0001"},
        {0.00001, "1E-5"},  {1.5e-7, "1.5E-7"}, {1e20, "1E20"},      {123456789012345.0, "123456789012345"},
        {1234567890123456.0, "1.23456789012346E15"}, {0.1 + 0.2, "0.3"}, {1.0 / 3, "0.333333333333333"},
        {0, "0"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(IEFloatToText(c.v), c.text) << c.v;
        EXPECT_EQ(IEFloatToWideText(c.v), IEUtf8ToUtf16(c.text));
    }
    // Compared with the user's settings instead of a fixed character, since those depend on the
    // environment.
    EXPECT_EQ(IEGetDecimalSeparator(), std::string(1, IEUserFormatSettings().DecimalSeparator));
}

TEST_F(NumberText, FormatFloatKeepsSignificantDecimals) {
    // Decimals count from the first non-zero one when the value is below one: 0.00123 with 2 gives
    // 0.0012. Further digits are cut, not rounded, so 1.99999 gives 1.99. The tiny value stops at
    // ten decimals and shows as zeros. Trimming drops trailing zeros after the point but leaves
    // 100 alone.
    struct Case {
        double v;
        int decimals;
        bool trim;
        const char* text;
    } cases[] = {
        {0.5, 2, true, "0.5"},          {0, 2, false, "0.00"},         {1234.5, 1, false, "1,234.5"},
        {0.00123, 2, false, "0.0012"},  {0.00123, 2, true, "0.0012"},  {1234567.891, 2, false, "1,234,567.89"},
        {-1234.5, 3, false, "-1,234.500"}, {2, 0, false, "2"},         {1.99999, 2, false, "1.99"},
        {0, 10, false, "0.0000000000"}, {100, 2, true, "100"},         {0.000000000001, 3, false, "0.0000000000"},
    };
    const TIEFormatSettings english{'.', ","};
    for (const auto& c : cases)
        EXPECT_EQ(IEFormatFloat(c.v, c.decimals, c.trim, english), c.text) << c.v << "/" << c.decimals;
    // The format object, not the environment, decides the separators.
    const TIEFormatSettings german{',', "."};
    EXPECT_EQ(IEFormatFloat(1234.5, 1, false, german), "1.234,5");
    // One significant decimal of 0.0012 is the 1 in third place, so the 2 is cut.
    EXPECT_EQ(IEFormatFloat(0.0012, 1, true, german), "0,001");
}

// ---- text conveniences -----------------------------------------------------------

TEST(AnsiText, Conveniences) {
    EXPECT_EQ(IETrimAnsi("\t  a b \r\n"), "a b");
    EXPECT_EQ(IETrimAnsi("   "), "");
    // The multiplication sign lies among the capitals in the code table but has no lower case, so
    // adding a fixed offset would wrongly change it. The lone byte 0xFF must pass through
    // untouched.
    EXPECT_EQ(IEAnsiLowerCase("ÄÖÜ ŠŒŽŸ ×ABC\xFF"), "äöü šœžÿ ×abc\xFF");
    EXPECT_EQ(IEIntToAnsiStr(-42), "-42");
    EXPECT_EQ(IEBoolToAnsiStr(true), "true");
    // Blanks are accepted in front but not behind, and hex may start with $ or 0x. A decimal
    // beyond 32 bits gives the default, whereas eight hex digits are taken as the bit pattern.
    struct Case {
        const char* text;
        std::int32_t value;
    } ints[] = {{"12", 12},     {"  -7", -7},       {"$1F", 31},          {"0x10", 16},   {"12 ", -1},
                {"", -1},       {"abc", -1},        {"--5", -1},          {"2147483648", -1},
                {"-2147483648", INT32_MIN},         {"$FFFFFFFF", -1},    {"+3", 3}};
    for (const auto& c : ints) EXPECT_EQ(IEAnsiStrToIntDef(c.text, -1), c.value) << c.text;
    // The $FFFFFFFF case above cannot tell a parsed -1 from the default -1; here the default is 0,
    // so -2 proves that the text was parsed.
    EXPECT_EQ(IEAnsiStrToIntDef("$FFFFFFFE", 0), -2);
    // Positions count from 1. A start of 0 acts like 1, a count past the end is clipped, and a
    // start past the end gives an empty string.
    EXPECT_EQ(IEAnsiCopy("abcdef", 2, 3), "bcd");
    EXPECT_EQ(IEAnsiCopy("abcdef", 0, 2), "ab");
    EXPECT_EQ(IEAnsiCopy("abcdef", 5, 99), "ef");
    EXPECT_EQ(IEAnsiCopy("abcdef", 7, 1), "");
    // The text sought comes first, and the result is the first match counted from 1. Zero means
    // not found, which includes an empty search text.
    EXPECT_EQ(IEAnsiPos("cd", "abcdcd"), 3);
    EXPECT_EQ(IEAnsiPos("x", "abc"), 0);
    EXPECT_EQ(IEAnsiPos("", "abc"), 0);
}
