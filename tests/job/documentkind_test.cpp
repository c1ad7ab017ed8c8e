// What a document is comes from its bytes; its name decides only when the
// bytes are of no type the program converts, and a name that is no regular
// file is never opened (a FIFO would block the run).
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "job/jobfiles.h"
#include "tests/job/jobtestrows.h"
#include "tests/support/minitiff.h"

namespace folio::job::test {
namespace {

std::vector<std::uint8_t> Bytes(const std::string& text) { return {text.begin(), text.end()}; }

TEST(DocumentKind, BytesDecideOverTheName) {
    TempFolder dir;
    ASSERT_FALSE(dir.Path().empty());
    folio::test::MiniTiffPage page;
    page.tags = {{256, {2}}, {257, {2}}, {258, {8}}, {259, {1}}, {262, {1}}, {277, {1}}, {278, {2}}};
    page.strips = {std::vector<std::uint8_t>(4, 90)};
    const std::string tiff = dir.Path() + "/page.tif";
    folio::test::WriteMiniTiff(tiff, {page, page});
    const std::vector<std::uint8_t> tiffBytes = folio::test::ReadFileBytes(tiff);
    // The signature and header chunk of a 1×1 PNG.
    const std::vector<std::uint8_t> png = {0x89, 'P',  'N',  'G',  0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0, 13, 'I', 'H',
                                           'D',  'R',  0,    0,    0,    1,    0,    0,    0, 1, 8, 2,  0,   0,
                                           0,    0x90, 0x77, 0x53, 0xDE, 0,    0,    0,    0, 'I', 'E', 'N', 'D',
                                           0xAE, 0x42, 0x60, 0x82};
    std::string junk;
    while (junk.size() < 300) junk += "junk ";
    struct Case {
        std::string Name;
        std::vector<std::uint8_t> Content;
        TDocumentKind Kind;
    };
    const Case cases[] = {
        {"scan.jpg", tiffBytes, TDocumentKind::dkTIFF},
        {"scan.JP2", tiffBytes, TDocumentKind::dkTIFF},
        {"scan", tiffBytes, TDocumentKind::dkTIFF},
        {"scan.pdf", tiffBytes, TDocumentKind::dkTIFF},
        {"photo.tif", png, TDocumentKind::dkImage},
        {"report.tif", Bytes(junk + "%PDF-1.4\n"), TDocumentKind::dkPDF},
        {"noise.tif", Bytes(junk), TDocumentKind::dkTIFF},
        {"noise.png", Bytes(junk), TDocumentKind::dkImage},
        {"noise.dat", Bytes(junk), TDocumentKind::dkOther},
        {"empty.pdf", {}, TDocumentKind::dkPDF},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        const std::string path = dir.Path() + "/" + c.Name;
        folio::test::WriteFileBytes(path, c.Content);
        EXPECT_EQ(DocumentKindOf(path), c.Kind);
    }
    // Neither a FIFO nor a missing file is read: their names decide.
    const std::string fifo = dir.Path() + "/wait.jpg";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_EQ(DocumentKindOf(fifo), TDocumentKind::dkImage);
    EXPECT_EQ(DocumentKindOf(dir.Path() + "/gone.TIFF"), TDocumentKind::dkTIFF);
}

}  // namespace
}  // namespace folio::job::test
