// A stop while documents are added, with the looks at PDFs made several at
// once as the window makes them: what was read before the stop stays.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "app/core/doclist.h"
#include "tests/appcore/testfiles.h"

namespace folio::app {
namespace {

using testing::ReadBytes;
using testing::ScratchFolder;
using testing::WriteBytes;

// Looks at four documents at once, as the window does. The stop comes once
// a number of looks have ended; the looks after it were under way and are
// given up: they never end.
class TStopAmidLooks : public TAnswerPrompter {
public:
    explicit TStopAmidLooks(std::size_t ended) : fStopAfter(ended) {}
    std::size_t LooksAtOnce() const override { return 4; }
    void AsideAll(const std::vector<TLook>& works) override {
        for (const TLook& work : works) {
            if (fStopped) return;
            work([] { return false; });
            fStopped = ++fEnded == fStopAfter;
        }
    }
    bool Stopped() const override { return fStopped; }

private:
    std::size_t fStopAfter, fEnded = 0;
    bool fStopped = false;
};

// Four PDFs and a picture in the first four documents looked at together:
// the stop comes after two looks ended (a.pdf, c.pdf) while d.pdf's goes
// on. Those two are listed in their order; d.pdf, given up, is not, nor is
// anything after the stop (the picture among them, e.pdf after them).
TEST(StopWhileAdding, KeepsTheDocumentsWhoseLooksEnded) {
    const auto dir = ScratchFolder();
    const char* source = std::getenv("FOLIO_SOURCE_DIR");
    ASSERT_NE(source, nullptr) << "FOLIO_SOURCE_DIR names the sample documents";
    const std::string pdf = ReadBytes(std::filesystem::path(source) / "samples/docs/letter.pdf");
    ASSERT_FALSE(pdf.empty());
    std::vector<std::string> files;
    for (const char* name : {"a.pdf", "b.bmp", "c.pdf", "d.pdf", "e.pdf"}) {
        files.push_back((dir / name).string());
        WriteBytes(dir / name, std::string(name).ends_with(".pdf") ? pdf : std::string("BM"));
    }
    TDocumentList list;
    TStopAmidLooks prompter(2);
    EXPECT_LT(list.AddChosenFiles(files, prompter), files.size());
    ASSERT_EQ(list.RowCount(), 2);
    EXPECT_EQ(list.Cell(0, job::Col_Filename), "a.pdf");
    EXPECT_EQ(list.Cell(1, job::Col_Filename), "c.pdf");
    EXPECT_FALSE(list.Cell(1, job::Col_NoOfPages).empty()) << "its look's count";

    // Unstopped, every document comes, in its order.
    TDocumentList whole;
    TStopAmidLooks never(99);
    EXPECT_EQ(whole.AddChosenFiles(files, never), files.size());
    ASSERT_EQ(whole.RowCount(), 5);
    EXPECT_EQ(whole.Cell(3, job::Col_Filename), "d.pdf");
}

}  // namespace
}  // namespace folio::app
