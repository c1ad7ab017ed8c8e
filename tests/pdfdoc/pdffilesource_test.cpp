// The block reader qpdf opens files through must read as qpdf's in-memory
// reader reads the same bytes, call for call: a different offset after an
// end of line or a read at the end would change where qpdf finds objects.
#include <gtest/gtest.h>

#define POINTERHOLDER_TRANSITION 4
#include <qpdf/BufferInputSource.hh>
#include <qpdf/QPDF.hh>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/pdf/pdffilesource.h"

namespace {

using folio::pdf::TPDFFileSource;

constexpr std::size_t kBlock = TPDFFileSource::kBlock;

// A folder of the test's own, gone with it.
class TDir {
public:
    TDir()
        : fPath(std::filesystem::temp_directory_path() /
                ("pdffilesource_test_" + std::to_string(::getpid()) + "_" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name())) {
        std::filesystem::create_directories(fPath);
    }
    ~TDir() { std::filesystem::remove_all(fPath); }
    const std::filesystem::path& path() const { return fPath; }

private:
    std::filesystem::path fPath;
};

std::string WriteFile(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
    return path.string();
}

// Bytes whose line ends fall on, before and after block edges, with runs of
// \r and \n that cross them.
std::string Bytes(std::size_t size, unsigned seed) {
    std::mt19937 rng(seed);
    std::string s(size, 'x');
    for (char& c : s) c = static_cast<char>("ab \r\n%0"[rng() % 7]);
    for (std::size_t edge = kBlock; edge < size; edge += kBlock) {
        s[edge - 1] = '\r';
        if (edge < size) s[edge] = '\n';
        if (edge + 1 < size) s[edge + 1] = '\r';
    }
    return s;
}

// One call on both readers, compared: its result, the position after it,
// the offset qpdf takes as where the last read began, and the bytes read.
void Step(InputSource& mine, InputSource& theirs, std::mt19937& rng, std::size_t size, std::string& trace) {
    const int op = static_cast<int>(rng() % 6);
    const auto anywhere = [&] { return static_cast<qpdf_offset_t>(rng() % (size + 3 * kBlock / 2)); };
    switch (op) {
        case 0: {
            const qpdf_offset_t to = anywhere();
            trace += "seek " + std::to_string(to) + "; ";
            mine.seek(to, SEEK_SET);
            theirs.seek(to, SEEK_SET);
            break;
        }
        case 1: {
            const qpdf_offset_t back = -static_cast<qpdf_offset_t>(rng() % std::min<std::size_t>(300, size + 1));
            trace += "seek end " + std::to_string(back) + "; ";
            mine.seek(back, SEEK_END);
            theirs.seek(back, SEEK_END);
            break;
        }
        case 2: {
            const std::size_t n = (rng() % 4 == 0) ? rng() % (3 * kBlock) : rng() % 200;
            trace += "read " + std::to_string(n) + "; ";
            std::string a(n, '\0'), b(n, '\0');
            const std::size_t got = mine.read(a.data(), n);
            ASSERT_EQ(got, theirs.read(b.data(), n)) << trace;
            ASSERT_EQ(a.substr(0, got), b.substr(0, got)) << trace;
            break;
        }
        case 3:
            trace += "eol; ";
            ASSERT_EQ(mine.findAndSkipNextEOL(), theirs.findAndSkipNextEOL()) << trace;
            break;
        case 4: {
            // Past the end the library's own line reading throws, for both.
            const std::size_t most = 1 + rng() % 120;
            trace += "line " + std::to_string(most) + "; ";
            const auto line = [&](InputSource& in) {
                try {
                    return in.readLine(most);
                } catch (const std::exception&) {
                    return std::string("(throws)");
                }
            };
            ASSERT_EQ(line(mine), line(theirs)) << trace;
            break;
        }
        default: {
            trace += "unread; ";
            char c = 0, d = 0;
            if (mine.read(&c, 1) == theirs.read(&d, 1)) {
                mine.unreadCh(c);
                theirs.unreadCh(c);
            }
            break;
        }
    }
    ASSERT_EQ(mine.tell(), theirs.tell()) << trace;
    ASSERT_EQ(mine.getLastOffset(), theirs.getLastOffset()) << trace;
}

}  // namespace

TEST(PdfFileSourceTest, ReadsAsTheInMemoryReaderReadsTheSameBytes) {
    TDir dir;
    // A file within a block, one ending on a block's edge, one just past
    // it, and one longer than the blocks kept, so that blocks are let go
    // and read again.
    const std::vector<std::size_t> sizes = {
        1, 700, kBlock, kBlock + 1, 3 * kBlock + 17, (TPDFFileSource::kMostBlocks + 5) * kBlock + 3};
    for (std::size_t size : sizes) {
        const std::string bytes = Bytes(size, static_cast<unsigned>(size));
        const std::string path = WriteFile(dir.path() / "f.pdf", bytes);
        auto mine = TPDFFileSource::Open(path);
        ASSERT_NE(mine, nullptr);
        BufferInputSource theirs("f", bytes);
        std::mt19937 rng(static_cast<unsigned>(size) * 7 + 1);
        std::string trace = "size " + std::to_string(size) + ": ";
        for (int i = 0; i < 4000 && !testing::Test::HasFatalFailure(); ++i)
            Step(*mine, theirs, rng, size, trace), trace.resize(std::min<std::size_t>(trace.size(), 4000));
        ASSERT_FALSE(testing::Test::HasFatalFailure());
    }
}

TEST(PdfFileSourceTest, ReadsOnlyTheBlocksItIsAskedForAndKeepsABoundedNumber) {
    TDir dir;
    const std::size_t blocks = 2 * TPDFFileSource::kMostBlocks;
    const std::string bytes = Bytes(blocks * kBlock, 3);
    auto source = TPDFFileSource::Open(WriteFile(dir.path() / "f.pdf", bytes));
    ASSERT_NE(source, nullptr);
    // The end of the file and one object near its start: two blocks.
    char tail[64], head[16];
    source->seek(-64, SEEK_END);
    ASSERT_EQ(source->read(tail, sizeof tail), sizeof tail);
    source->seek(100, SEEK_SET);
    ASSERT_EQ(source->read(head, sizeof head), sizeof head);
    source->seek(-64, SEEK_END);
    ASSERT_EQ(source->read(tail, sizeof tail), sizeof tail);
    EXPECT_EQ(source->BlocksRead(), 2u);
    // Everything, twice: more blocks than it keeps are read again.
    std::string all(bytes.size(), '\0');
    for (int pass = 0; pass < 2; ++pass) {
        source->rewind();
        ASSERT_EQ(source->read(all.data(), all.size()), all.size());
        ASSERT_EQ(all, bytes);
    }
    EXPECT_EQ(source->BlocksRead(), 2u + 2 * blocks - 1);
}

// A file written to after it was opened: the blocks read before stay as
// they were read; the next block read fails, whatever became of the file.
TEST(PdfFileSourceTest, AFileChangedWhileOpenFailsItsNextBlock) {
    TDir dir;
    const std::string bytes = Bytes(4 * kBlock, 5);
    struct Case {
        const char* what;
        std::function<void(const std::string&)> change;
    };
    const std::vector<Case> cases = {
        {"cut short", [](const std::string& p) { ASSERT_EQ(::truncate(p.c_str(), kBlock + 10), 0); }},
        {"made longer", [](const std::string& p) { std::ofstream(p, std::ios::app) << "more"; }},
        {"rewritten in place, the same size",
         [&](const std::string& p) {
             std::fstream f(p, std::ios::in | std::ios::out | std::ios::binary);
             f.seekp(static_cast<std::streamoff>(3 * kBlock));
             f << "CHANGED";
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = WriteFile(dir.path() / "f.pdf", bytes);
        // Written long ago: a write now has other times, however soon.
        const timespec past[2] = {{1'000'000'000, 0}, {1'000'000'000, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), past, 0), 0);
        auto source = TPDFFileSource::Open(path);
        ASSERT_NE(source, nullptr);
        std::string got(100, '\0');
        ASSERT_EQ(source->read(got.data(), got.size()), got.size());
        c.change(path);
        source->rewind();
        ASSERT_EQ(source->read(got.data(), got.size()), got.size());
        EXPECT_EQ(got, bytes.substr(0, got.size()));
        source->seek(static_cast<qpdf_offset_t>(3 * kBlock), SEEK_SET);
        try {
            source->read(got.data(), got.size());
            ADD_FAILURE() << "a block of the changed file was read";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "the file changed while it was read");
        }
    }
}

// qpdf takes the size the reader told it: a document cut short while qpdf
// reads it fails with why, where its search for the end would go on
// without end.
TEST(PdfFileSourceTest, ADocumentCutShortWhileQpdfReadsItFailsWithWhy) {
    TDir dir;
    std::string pdf = "%PDF-1.4\n";
    std::vector<std::size_t> at;
    for (const char* o : {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                          "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 100] >>"}) {
        at.push_back(pdf.size());
        pdf += std::to_string(at.size()) + " 0 obj\n" + o + "\nendobj\n";
    }
    // Blocks of comments between the objects and the table that finds them.
    for (std::size_t i = 0; i < 4 * kBlock / 64; ++i) pdf += "%" + std::string(62, 'c') + "\n";
    const std::size_t xref = pdf.size();
    pdf += "xref\n0 4\n0000000000 65535 f \n";
    for (std::size_t a : at) {
        char line[24];
        std::snprintf(line, sizeof line, "%010zu 00000 n \n", a);
        pdf += line;
    }
    pdf += "trailer\n<< /Size 4 /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
    const std::string path = WriteFile(dir.path() / "doc.pdf", pdf);
    const timespec past[2] = {{1'000'000'000, 0}, {1'000'000'000, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), past, 0), 0);
    {
        QPDF whole;
        whole.processInputSource(TPDFFileSource::Open(path));
        EXPECT_EQ(whole.getAllPages().size(), 1u);
    }
    auto source = TPDFFileSource::Open(path);
    ASSERT_NE(source, nullptr);
    ASSERT_EQ(::truncate(path.c_str(), static_cast<off_t>(kBlock)), 0);
    QPDF cut;
    cut.setSuppressWarnings(true);
    try {
        cut.processInputSource(source);
        (void)cut.getAllPages();
        ADD_FAILURE() << "a document cut short was read";
    } catch (const std::exception& e) {
        EXPECT_STREQ(e.what(), "the file changed while it was read");
    }
}

TEST(PdfFileSourceTest, WhatItCannotOpenIsLeftToTheLibrarysOwnReason) {
    TDir dir;
    WriteFile(dir.path() / "empty.pdf", "");
    for (const std::filesystem::path& p : {dir.path() / "missing.pdf", dir.path() / "empty.pdf", dir.path()})
        EXPECT_EQ(TPDFFileSource::Open(p.string()), nullptr) << p;
}
