// The channel to the render workers against a worker of our own that
// misbehaves (standin/): whatever a worker sends, only its page fails, with
// a reason, the next page converts, and the program's memory stays small.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "platform/pdf/channel/pdfpool.h"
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

class PdfChannelTest : public ::testing::Test {
protected:
    void SetUp() override { PDFUseWorkerProgramForTests(FOLIO_PDF_STANDIN_WORKER); }
    void TearDown() override {
        worker_.reset();
        PDFUseWorkerProgramForTests({});
        ::unsetenv("FOLIO_STANDIN_MODE");
    }

    // Workers from here on misbehave as mode says: none of before is kept.
    void Mode(const char* mode) {
        worker_.reset();
        ::setenv("FOLIO_STANDIN_MODE", mode, 1);
        PDFUseWorkerProgramForTests(FOLIO_PDF_STANDIN_WORKER);
    }

    // Page (from 0) drawn by the stand-in; the failure's reason, or empty
    // when the page came whole with every pixel the page's value.
    std::string Render(int page, double seconds = 10, const std::function<bool()>* stop = nullptr) {
        static std::uint64_t ids = 1 << 30;
        if (source_.id == 0) source_.id = ++ids;
        source_.pages = 4;
        source_.file = &file_;
        TPDFBudget budget;
        budget.seconds = seconds;
        budget.stop = stop;
        std::vector<std::uint8_t> pixels;
        int width = 0, height = 0, rowsSeen = 0;
        try {
            PDFRenderBandsBounded(
                worker_, source_, budget, page, 72, 1 << 20, TPDFRowOrder::BGR, -1,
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

    std::string file_ = "/nonexistent/standin.pdf";
    TPDFWorkSource source_;
    TPDFWorkerSlot worker_;
};

// Each misbehaviour fails only the page it hits, with why; the next page
// of the same document converts, drawn by a worker lent anew.
TEST_F(PdfChannelTest, EachMisbehaviourFailsOnlyItsPage) {
    struct Case {
        const char* mode;
        const char* reason;
    };
    const Case cases[] = {
        {"band-out-of-range", "the PDF library sent a malformed answer: a band outside the page"},
        {"short-row", "the PDF library sent a malformed answer: rows of the wrong size"},
        {"band-past-area", "the PDF library sent a malformed answer: a band outside the area"},
        {"header-past-bound", "the PDF library sent a malformed answer: a band of 3221225472 bytes"},
        {"unknown-kind", "the PDF library sent a malformed answer: a message of unknown kind 200"},
        {"cut-then-eof", "the PDF library failed on the page"},
        {"other-request", "the PDF library sent a malformed answer: an answer to another request"},
        {"answer-then-death", "too large to render: the page needs more memory than the budget of 24 MB"},
        {"ends-early", "the PDF library sent a malformed answer: a page that ends before its last row"},
        {"closes-and-stays", "the PDF library ended its answer without finishing it"},
        {"silence", "took longer than 1 s to render"},
    };
    const std::int64_t peak = PeakBytes();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        Mode(c.mode);
        EXPECT_EQ(Render(0, 1), c.reason);
        EXPECT_EQ(Render(1), "");
        EXPECT_EQ(Render(2), "") << "the worker that drew the last page draws this one";
    }
    // No claim of a message's size was taken at its word.
    EXPECT_LT(PeakBytes() - peak, std::int64_t{32} << 20);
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
