/*
 * Builds job rows from ROW text and handles the options that the job subcommands share. AddJobRow
 * splits the text into cells, makes the path absolute, reads the page count and tiled flag from
 * the document and appends the row. An unreadable document still gives a row, with a count of 0
 * unless the text names one. TakeJobOption consumes one option and its value, routing it to the
 * settings, the root or the engine.
 */
#include "tools/ieprobe/probejobrows.h"

#include <filesystem>
#include <vector>

#include "image/buffer/iestream.h"
#include "image/io/ietagshandler.h"
#include "image/io/ietifftags.h"
#include "image/formats/tiff/ietiffpages.h"
#include "job/jobfiles.h"
#include "job/jobtext.h"
#include "platform/pdf/vendorpdf.h"
#include "tools/ieprobe/ieprobe.h"
#include "tools/ieprobe/probeparams.h"

namespace folio::probe {
namespace {

using namespace folio::job;

// Starts with one empty cell, so the result has at least one entry and cells[0] exists even for
// empty text. Empty cells are kept: "a||b" gives "a", "" and "b".
std::vector<std::string> Split(const std::string& text, char sep) {
    std::vector<std::string> out(1);
    for (char c : text)
        if (c == sep) out.emplace_back();
        else out.back().push_back(c);
    return out;
}

// The page count and tiled flag as adding the document to the list reads
// them, by what the document is: TIFF directories (a tiled file counts as
// one page), the PDF's pages, one page for the single-image formats (JPEG
// 2000 among them), nothing for the rest.
void ReadCountAndTiled(const std::string& path, const std::string& password, std::string& count, std::string& tiled) {
    const TDocumentKind kind = DocumentKindOf(path);
    if (kind == TDocumentKind::dkPDF) {
        folio::pdf::TVendorPDF pdf;
        // On a failed load, count keeps the value the caller put there.
        if (pdf.LoadFromFile(path, password) != 0) count = std::to_string(pdf.PageCount());
    } else if (kind == TDocumentKind::dkTIFF) {
        ie::TIEWideFileStream file(path, ie::fmOpenRead | ie::fmShareDenyWrite);
        std::int32_t pages = ie::IETIFFCountPages(file);
        const auto tags = ie::TIETIFTagsReader::CreateFromFile(path, 0);
        const bool isTiled = tags->GetInteger(ie::IETIFFTAG_TILEWIDTH) >= 1;
        // The tiled flag overrides the directory count: a tiled file with 5 directories gives 1.
        // Both results are assigned after the calls that read the file, so a throw there leaves
        // the caller's defaults.
        if (isTiled) pages = 1;
        tiled = isTiled ? "true" : "false";
        count = std::to_string(pages);
    } else if (kind == TDocumentKind::dkImage) {
        count = "1";
    }
}

}  // namespace

std::int32_t AddJobRow(TMemoryRows& rows, const std::string& rowText, const std::string& root) {
    const std::vector<std::string> cells = Split(rowText, '|');
    if (cells.size() > 7) throw UsageError{"ROW has at most 7 cells"};
    // Cells left off the end read as empty text, so a bare path is a complete ROW.
    auto cell = [&](std::size_t i) { return i < cells.size() ? cells[i] : std::string(); };
    // Normalizing is done on the text alone, so it works for a missing file too.
    const std::string path = std::filesystem::absolute(cells[0]).lexically_normal().string();
    TMemoryRows::Row r;
    auto set = [&r](TColumn c, const std::string& v) { r[static_cast<std::size_t>(c)] = v; };
    set(Col_Filename, FileNameOf(path));
    set(Col_filepath, path.substr(0, path.size() - FileNameOf(path).size()));
    if (!root.empty()) set(Col_ActualPath, WithTrailingSlash(std::filesystem::absolute(root).lexically_normal().string()));
    set(Col_pagerange, cell(1));
    set(Col_Title, cell(2));
    set(Col_Subject, cell(3));
    set(Col_Keywords, cell(4));
    set(Col_UnlockPassword, cell(5));
    // A file that is missing or cannot be read counts no pages; the job
    // reports it when it reaches the row.
    std::string count = "0", tiled = "false";
    // The file is read even when the seventh cell gives the count, because the tiled flag has no
    // cell of its own.
    try {
        if (std::filesystem::exists(path)) ReadCountAndTiled(path, cell(5), count, tiled);
    } catch (const std::exception&) {
        count = "0";
    }
    set(Col_NoOfPages, cells.size() > 6 ? cells[6] : count);
    set(Col_istiled, tiled);
    return rows.AddRow(r);
}

// On success i is left on the option's value, so a caller's own ++i moves to the next argument.
bool TakeJobOption(const std::vector<std::string>& args, std::size_t& i, TMemorySettings& settings,
                   std::string& root) {
    const std::string& a = args[i];
    if (a != "--set" && a != "--root" && a != "--global") return false;
    // Assumes i < args.size(); an option standing last has no value to take.
    if (i + 1 == args.size()) throw UsageError{a + " needs a value"};
    const std::string& value = args[++i];
    if (a == "--root") {
        root = value;
        return true;
    }
    if (a == "--global") {
        ApplyGlobalOption(value);
        return true;
    }
    // Splits at the first '=', so "A=b=c" sets item A to "b=c".
    const std::size_t eq = value.find('=');
    if (eq == std::string::npos) throw UsageError{"--set needs ITEM=TEXT"};
    settings.SetText(value.substr(0, eq), value.substr(eq + 1));
    return true;
}

}  // namespace folio::probe
