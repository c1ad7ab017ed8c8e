// The channel to the render workers against a worker of our own that
// misbehaves (standin/): whatever a worker sends, in answer to whatever
// request, only its page fails, with a reason, the worker that sent it is
// ended, the next page converts, and the program's memory stays small.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "platform/pdf/channel/pdfchannel.h"
#include "platform/pdf/channel/pdfpool.h"
#include "platform/pdf/channel/pdfprogramside.h"
#include "platform/pdf/vendorpdfcall.h"

namespace {

using namespace folio::pdf;

// The most this process has held (VmHWM), in bytes.
std::int64_t PeakBytes() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmHWM:", 0) == 0) return std::stoll(line.substr(6)) * 1024;
    return -1;
}

// The processes whose parent this one is, running or not yet reaped.
std::vector<int> Children() {
    std::vector<int> out;
    for (const auto& e : std::filesystem::directory_iterator("/proc")) {
        const std::string name = e.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream stat(e.path() / "stat");
        std::string line;
        std::getline(stat, line);
        // "pid (name) state ppid ...": the name may hold anything but ends
        // at the last parenthesis.
        const std::size_t close = line.rfind(')');
        if (close == std::string::npos) continue;
        char state = 0;
        int parent = 0;
        if (std::sscanf(line.c_str() + close + 1, " %c %d", &state, &parent) == 2 && parent == ::getpid())
            out.push_back(std::stoi(name));
    }
    return out;
}

// Whether process pid has ended (gone, or dead and not yet reaped), waiting
// a while for a process just killed to die.
bool Ended(int pid) {
    for (int tries = 0; tries < 500; ++tries) {
        std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
        std::string line;
        if (!std::getline(stat, line)) return true;
        const std::size_t close = line.rfind(')');
        if (close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'Z') return true;
        ::usleep(10'000);
    }
    return false;
}

class PdfChannelTest : public ::testing::Test {
protected:
    void SetUp() override {
        log_ = (std::filesystem::temp_directory_path() / ("standin-" + std::to_string(::getpid()) + ".log")).string();
        ::setenv("FOLIO_STANDIN_LOG", log_.c_str(), 1);
        PDFUseWorkerProgramForTests(FOLIO_PDF_STANDIN_WORKER);
    }
    void TearDown() override {
        worker_.reset();
        PDFUseWorkerProgramForTests({});
        ::unsetenv("FOLIO_STANDIN_MODE");
        ::unsetenv("FOLIO_STANDIN_LOG");
        std::filesystem::remove(log_);
    }

    // The process that last started or took a request.
    int LastServer() const {
        std::ifstream log(log_);
        int pid = -1;
        for (std::string line; std::getline(log, line);) pid = std::stoi(line);
        return pid;
    }

    // The request of kind on page (from 0); the failure's reason, or empty
    // when it was answered as the stand-in answers it when it behaves.
    std::string Ask(TPDFRequestKind kind, int page, double seconds = 10) {
        if (kind == TPDFRequestKind::Bands) return Render(page, seconds);
        TPDFBudget budget;
        budget.seconds = seconds;
        try {
            if (kind == TPDFRequestKind::Text) {
                EXPECT_EQ(PDFPageTextBounded(worker_, Source(), budget, page), "page " + std::to_string(page));
            } else {
                std::map<std::string, std::string> information;
                const TPDFOpened opened = PDFOpenBounded(worker_, Source(), budget, information);
                EXPECT_EQ(opened.pages, 4);
                EXPECT_FALSE(opened.locked || opened.encrypted);
                EXPECT_EQ(information, (std::map<std::string, std::string>{{"Title", "stand-in"}}));
            }
        } catch (const EPDFFailure& e) {
            return e.what();
        }
        return {};
    }

    const TPDFWorkSource& Source() {
        static std::uint64_t ids = 1 << 30;
        if (source_.id == 0) source_.id = ++ids;
        source_.pages = 4;
        source_.file = &file_;
        return source_;
    }

    // Workers from here on misbehave as mode says: none of before is kept.
    void Mode(const char* mode) {
        worker_.reset();
        ::setenv("FOLIO_STANDIN_MODE", mode, 1);
        PDFUseWorkerProgramForTests(FOLIO_PDF_STANDIN_WORKER);
    }

    // Page (from 0) drawn by the stand-in; the failure's reason, or empty
    // when the page came whole with every pixel the page's value.
    std::string Render(int page, double seconds = 10, const std::function<bool()>* stop = nullptr, bool check = false) {
        TPDFBudget budget;
        budget.seconds = seconds;
        budget.stop = stop;
        std::string streams;
        if (check) budget.streamDamage = &streams;
        std::vector<std::uint8_t> pixels;
        int width = 0, height = 0, rowsSeen = 0;
        try {
            PDFRenderBandsBounded(
                worker_, Source(), budget, page, 72, 1 << 20, TPDFRowOrder::BGR, -1,
                [&](int w, int h) {
                    width = w;
                    height = h;
                    pixels.assign(static_cast<std::size_t>(w) * h * 3, 0);
                },
                [&](int y0, int n, const std::uint8_t* px, int stride) {
                    for (int r = 0; r < n; ++r)
                        std::copy_n(px + static_cast<std::ptrdiff_t>(stride) * r, width * 3,
                                    pixels.begin() + static_cast<std::ptrdiff_t>(y0 + r) * width * 3);
                    rowsSeen += n;
                });
        } catch (const EPDFFailure& e) {
            return e.what();
        }
        EXPECT_EQ(width, 40);
        EXPECT_EQ(height, 30);
        EXPECT_EQ(rowsSeen, 30);
        const auto value = static_cast<std::uint8_t>(0x40 + page);
        EXPECT_EQ(std::count(pixels.begin(), pixels.end(), value), static_cast<std::ptrdiff_t>(pixels.size()));
        return {};
    }

    std::string log_;
    std::string file_ = "/nonexistent/standin.pdf";
    TPDFWorkSource source_;
    TPDFWorkerSlot worker_;
};

// The worker's answers as the program reads them: a short text waits for
// the message after it and goes in the same write; a message too large to
// hold goes at once; every byte arrives in order through a pipe far
// smaller than what is written, whatever the writes fall short by.
TEST(PdfChannelWrites, HeldTextsArriveWholeAndInOrder) {
    int fds[2];
    ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
    ASSERT_GE(::fcntl(fds[1], F_SETPIPE_SZ, 4096), 4096);
    const auto waiting = [&] {
        pollfd p{fds[0], POLLIN, 0};
        return ::poll(&p, 1, 0) > 0;
    };
    std::string text(3000, 'a'), long_text(300000, 'b'), notes = "a note";
    for (std::size_t i = 0; i < long_text.size(); i += 7) long_text[i] = static_cast<char>('c' + i % 13);
    std::string got;
    std::thread reader;
    {
        TPDFReplyWriter out(fds[1]);
        out.HoldShortTexts(true);
        out.Serial(7);
        ASSERT_TRUE(out.SendText(TPDFReplyKind::Text, text));
        ASSERT_TRUE(out.SendText(TPDFReplyKind::Notes, notes));
        EXPECT_FALSE(waiting()) << "a held text was written before the message that follows it";
        reader = std::thread([&] {
            char buf[1000];
            for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;) got.append(buf, static_cast<std::size_t>(n));
        });
        ASSERT_TRUE(out.SendText(TPDFReplyKind::Text, long_text));
        ASSERT_TRUE(out.Send(TPDFReplyKind::Damage, {}));
        ASSERT_TRUE(out.Send(TPDFReplyKind::Done, {}));
        ::close(fds[1]);
    }
    reader.join();
    ::close(fds[0]);
    const std::vector<std::pair<TPDFReplyKind, std::string>> sent = {{TPDFReplyKind::Text, text},
                                                                     {TPDFReplyKind::Notes, notes},
                                                                     {TPDFReplyKind::Text, long_text},
                                                                     {TPDFReplyKind::Damage, ""},
                                                                     {TPDFReplyKind::Done, ""}};
    std::size_t at = 0;
    for (const auto& [kind, payload] : sent) {
        TPDFFrameHead head;
        ASSERT_LE(at + sizeof head, got.size());
        std::memcpy(&head, got.data() + at, sizeof head);
        at += sizeof head;
        EXPECT_EQ(head.kind, static_cast<std::uint8_t>(kind));
        EXPECT_EQ(head.serial, 7u);
        ASSERT_EQ(head.length, payload.size());
        EXPECT_TRUE(got.compare(at, payload.size(), payload) == 0) << "message " << static_cast<int>(kind);
        at += payload.size();
    }
    EXPECT_EQ(at, got.size());
}

// A statm opened once is read afresh each time: what a process holds after
// it takes 64 MB more shows through the same descriptor, as through one
// opened anew, and the fields are those of the file.
TEST(PdfChannelStatm, OneDescriptorReadsEachTimeAfresh) {
    const int statm = PDFOpenStatm("/proc/self/statm");
    ASSERT_GE(statm, 0);
    const std::int64_t before = PDFResidentBytes(statm);
    ASSERT_GT(before, 0);
    constexpr std::size_t kTaken = std::size_t{64} << 20;
    std::vector<char> taken(kTaken);
    for (std::size_t i = 0; i < kTaken; i += 4096) taken[i] = 1;
    const std::int64_t after = PDFResidentBytes(statm);
    EXPECT_GE(after, before + static_cast<std::int64_t>(kTaken) * 3 / 4);
    std::ifstream fresh("/proc/self/statm");
    std::int64_t field[7] = {};
    for (std::int64_t& f : field) fresh >> f;
    const std::int64_t page = ::sysconf(_SC_PAGESIZE);
    EXPECT_NEAR(static_cast<double>(PDFResidentBytes(statm)), static_cast<double>(field[1] * page), 1 << 20);
    EXPECT_NEAR(static_cast<double>(PDFStatmPages(statm, 6)), static_cast<double>(field[5]), 256);
    EXPECT_EQ(PDFStatmPages(statm, 8), -1) << "statm has seven fields";
    EXPECT_EQ(PDFResidentBytes(-1), -1);
    ::close(statm);
    EXPECT_EQ(taken[4096], 1);
}

// A worker is started with the program's environment, whole and in order,
// and the allocator's tuning for its work put before any the user set, so
// that the user's own, read after it, wins.
TEST(PdfWorkerEnvironment, TheUsersOwnTuningIsKeptAndWins) {
    const std::string ours = "GLIBC_TUNABLES=glibc.malloc.tcache_count=4096";
    struct Case {
        std::vector<const char*> env;
        std::vector<std::string> want;
    };
    const Case cases[] = {
        {{}, {ours}},
        {{"A=1", "B="}, {"A=1", "B=", ours}},
        {{"A=1", "GLIBC_TUNABLES=glibc.malloc.tcache_count=7", "B=2"},
         {"A=1", "B=2", ours + ":glibc.malloc.tcache_count=7"}},
        {{"GLIBC_TUNABLES=", "A=1"}, {"A=1", ours}},
        {{"GLIBC_TUNABLESX=1", "XGLIBC_TUNABLES=2"}, {"GLIBC_TUNABLESX=1", "XGLIBC_TUNABLES=2", ours}},
    };
    for (const Case& c : cases) {
        std::vector<const char*> env = c.env;
        env.push_back(nullptr);
        EXPECT_EQ(PDFWorkerEnvironment(env.data()), c.want) << (c.env.empty() ? "(empty)" : c.env[0]);
    }
    EXPECT_EQ(PDFWorkerEnvironment(nullptr), std::vector<std::string>{ours});
}

// Each misbehaviour, in the answer to each kind of request, fails only the
// request it hits, with why, and ends the worker that sent it; the next
// page of the same document converts, drawn by a worker lent anew and kept
// for the page after.
TEST_F(PdfChannelTest, EachMisbehaviourFailsOnlyItsPageAndEndsItsWorker) {
    constexpr auto kBands = TPDFRequestKind::Bands, kText = TPDFRequestKind::Text, kOpen = TPDFRequestKind::Open;
    struct Case {
        const char* mode;
        TPDFRequestKind kind;
        const char* reason;
    };
    const std::string malformed = "the PDF library sent a malformed answer: ";
    const Case cases[] = {
        {"band-out-of-range", kBands, "a band outside the page"},
        {"short-row", kBands, "rows of the wrong size"},
        {"band-past-area", kBands, "a band outside the area"},
        {"header-past-bound", kBands, "a band of 3221225472 bytes"},
        {"unknown-kind", kBands, "a message of unknown kind 200"},
        {"bands-text", kBands, "a text where none belongs"},
        {"cut-then-eof", kBands, "=the PDF library failed on the page"},
        {"other-request", kBands, "an answer to another request"},
        {"answer-then-death", kBands, "=too large to render: the page needs more memory than the budget of 24 MB"},
        {"ends-early", kBands, "a page that ends before its last row"},
        {"closes-and-stays", kBands, "=the PDF library ended its answer without finishing it"},
        {"silence", kBands, "=took longer than 1 s to render"},
        {"open-information-cut", kOpen, "an opening's information past its bounds"},
        {"open-pages-negative", kOpen, "an opening of -1 pages"},
        {"open-flags", kOpen, "an opening whose flags are neither 0 nor 1"},
        {"open-short", kOpen, "an opening's answer of 4 bytes"},
        {"open-missing", kOpen, "an answer without its text"},
        {"text-past-bound", kText, "a text of 16777217 bytes"},
        {"text-twice", kText, "a second text"},
        {"text-missing", kText, "an answer without its text"},
    };
    const std::int64_t peak = PeakBytes();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        Mode(c.mode);
        const std::string reason = c.reason[0] == '=' ? std::string(c.reason + 1) : malformed + c.reason;
        EXPECT_EQ(Ask(c.kind, 0, 1), reason);
        const int bad = LastServer();
        EXPECT_EQ(Render(1), "");
        const int next = LastServer();
        EXPECT_NE(next, bad) << "the worker whose answer was refused drew the next page";
        EXPECT_TRUE(Ended(bad)) << bad << " still runs";
        EXPECT_EQ(Ask(c.kind, 2), "");
        EXPECT_EQ(LastServer(), next) << "the worker that drew the last page serves this one";
    }
    // No claim of a message's size was taken at its word.
    EXPECT_LT(PeakBytes() - peak, std::int64_t{32} << 20);
}

// A worker of another version of the channel (a new install's, started
// by a program that still runs) is refused as it starts, and ended.
TEST_F(PdfChannelTest, AWorkerOfAnotherVersionIsRefused) {
    Mode("other-version");
    EXPECT_EQ(Render(1),
              "the PDF library's worker is of another version than this program (installed while it "
              "ran): start the program again");
    const int other = LastServer();
    EXPECT_TRUE(Ended(other)) << other << " still runs";
    Mode("");
    EXPECT_EQ(Render(1), "");
}

// A worker left idle for a while is let go, and leaves: an idle program
// holds no worker's memory; the next document is drawn by another.
TEST_F(PdfChannelTest, IdleWorkersAreLetGoAfterAWhile) {
    PDFEndIdleWorkersAfterForTests(std::chrono::milliseconds(300));
    EXPECT_EQ(Render(1), "");
    const int idle = LastServer();
    worker_.reset();  // given back, kept idle
    EXPECT_TRUE(Ended(idle)) << idle << " still runs";
    source_.id = 0;  // another document
    EXPECT_EQ(Render(2), "");
    EXPECT_NE(LastServer(), idle);
    PDFEndIdleWorkersAfterForTests(std::chrono::seconds(12));
}

// The worker as started sees that environment. (The loader rewrites a
// tuning of more than one entry as it reads it, so the user's own is not
// set here.)
TEST_F(PdfChannelTest, AWorkerStartsWithTheProgramsEnvironmentAndTheTuning) {
    const char* had = std::getenv("GLIBC_TUNABLES");
    const std::string users = had != nullptr ? had : "";
    ::unsetenv("GLIBC_TUNABLES");
    Mode("");
    EXPECT_EQ(Render(1), "");
    std::ifstream in("/proc/" + std::to_string(LastServer()) + "/environ", std::ios::binary);
    std::vector<std::string> seen;
    for (std::string entry; std::getline(in, entry, '\0');) seen.push_back(entry);
    std::vector<std::string> want;
    for (char** e = environ; *e != nullptr; ++e) want.emplace_back(*e);
    want.push_back("GLIBC_TUNABLES=glibc.malloc.tcache_count=4096");
    EXPECT_EQ(seen, want);
    if (had != nullptr) ::setenv("GLIBC_TUNABLES", users.c_str(), 1);
}

// A page drawn whose check does not end within the page's time is told as
// its check's, not its drawing's.
TEST_F(PdfChannelTest, ACheckPastTheTimeLimitIsToldAsTheChecks) {
    Mode("drawn-then-silence");
    EXPECT_EQ(Render(0, 1, nullptr, true), "the check of page 1 could not finish within 1 s");
    EXPECT_EQ(Render(1), "");
    Mode("drawn-then-silence");
    EXPECT_EQ(Render(0, 1), "took longer than 1 s to render");
}

// The check has the page's time limit again, its own: a page whose drawing
// and check each end within it is drawn, though both together take longer.
TEST_F(PdfChannelTest, TheCheckHasATimeLimitOfItsOwn) {
    Mode("slow-draw-slow-check");
    EXPECT_EQ(Render(0, 2, nullptr, true), "");
}

// A worker that says nothing, or stops half way through a message, is left
// at once when the run is stopped.
TEST_F(PdfChannelTest, StopIsHeardWhileAWorkerIsSilent) {
    for (const char* mode : {"silence", "cut-then-silence"}) {
        SCOPED_TRACE(mode);
        Mode(mode);
        const auto start = std::chrono::steady_clock::now();
        const std::function<bool()> stop = [&] {
            return std::chrono::steady_clock::now() - start > std::chrono::milliseconds(300);
        };
        EXPECT_EQ(Render(0, 600, &stop), "stopped");
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
        EXPECT_EQ(Render(1), "");
    }
}

// The idle workers are let go as the pool ends them (the program's end,
// a change of worker): one that does not leave is ended within a second,
// and none is left behind running or unreaped.
TEST_F(PdfChannelTest, IdleWorkersAreEndedWithinASecond) {
    for (const char* mode : {"", "stays-after-end"}) {
        SCOPED_TRACE(mode);
        Mode(mode);
        EXPECT_EQ(Render(1), "");
        worker_.reset();  // given back, kept idle
        const std::vector<int> before = Children();
        ASSERT_FALSE(before.empty());
        const auto start = std::chrono::steady_clock::now();
        PDFUseWorkerProgramForTests(FOLIO_PDF_STANDIN_WORKER);
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
        const std::vector<int> after = Children();
        for (int pid : before)
            EXPECT_EQ(std::count(after.begin(), after.end(), pid), 0) << pid << " is still a child of ours";
    }
}

}  // namespace
