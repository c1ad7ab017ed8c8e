// ieprobe jobpage [--set ITEM=TEXT]... [--root DIR] [--out FILE] ROW INDEX:
// one page of one document row through the job's page steps. ROW is
// PATH|RANGE|TITLE|SUBJECT|KEYWORDS|PASSWORD|COUNT; cells left off are empty,
// except the page count and the tiled flag, which are read from the file.
// Prints {"pagelist":[...],"folder":...,"name":...,"log":[...]}.
#include <cstdio>
#include <filesystem>
#include <memory>

#include "image/buffer/iebitmap.h"
#include "image/buffer/iestream.h"
#include "image/io/iedirozizio.h"
#include "image/io/ietagshandler.h"
#include "image/io/ietifftags.h"
#include "image/io/ioparams.h"
#include "image/layers/iedirozizview.h"
#include "image/formats/tiff/ietiffpages.h"
#include "job/batchjob.h"
#include "job/jobfiles.h"
#include "job/jobmemorystore.h"
#include "job/jobtext.h"
#include "platform/pdf/vendorpdf.h"
#include "tools/ieprobe/failure.h"
#include "tools/ieprobe/ieprobe.h"
#include "tools/ieprobe/probejson.h"
#include "tools/ieprobe/probejobrows.h"

namespace {

using namespace folio::job;
using folio::probe::JsonString;
using folio::probe::UsageError;

// Reads the options and the two positionals, turns ROW into a one-row table and drives one
// TBatchJob through a single page: page list, load, orient, resize, name, save settings, metadata,
// write. The job gathers the log while it works, so the JSON line is printed last, or just before
// a load failure is thrown. The name and the save settings are worked out after orienting and
// resizing, so they see the view as those steps left it.
std::string JsonList(const std::vector<std::string>& items) {
    std::string out = "[";
    for (std::size_t i = 0; i < items.size(); ++i) out += (i ? "," : "") + JsonString(items[i]);
    return out + "]";
}

folio::probe::Register reg(
    "jobpage", "[--set ITEM=TEXT]... [--root DIR] [--out FILE] ROW INDEX", [](const folio::probe::Args& args) {
        TMemorySettings settings;
        std::string root, out;
        std::vector<std::string> positional;
        for (std::size_t i = 0; i < args.size(); ++i) {
            const std::string& a = args[i];
            // TakeJobOption gets the first look at an argument. What it declines is either --out
            // or a positional, so a mistyped option given beside ROW and INDEX makes three
            // positionals and fails the count check.
            if (folio::probe::TakeJobOption(args, i, settings, root)) continue;
            if (a == "--out" && i + 1 == args.size()) throw UsageError{a + " needs a value"};
            if (a == "--out") {
                out = args[++i];
            } else {
                positional.push_back(a);
            }
        }
        if (positional.size() != 2) throw UsageError{"needs ROW and INDEX"};
        const auto index = ParseInt(positional[1]);
        if (!index || *index < 0) throw UsageError{"INDEX must be a number from 0"};

        TMemoryRows rows;
        const std::int32_t row = folio::probe::AddJobRow(rows, positional[0], root);
        TBatchJob job(settings, rows);
        // The table holds one row, so the first and the last name of the job are the same.
        job.firstname = job.lastname = TBatchJob::filenamenoext(rows.Cell(row, Col_Filename));
        const std::vector<std::string> pages = job.getpagelist(row);
        const std::string source = job.SourcePath(row);
        const std::string sourceExt = LowerAscii(FileExtOf(source));
        // Captures by reference, so the log printed is the one at the moment of the call. An empty
        // folder leaves out both "folder" and "name".
        auto report = [&](const std::string& folder, const std::string& name) {
            std::string line = "{\"pagelist\":" + JsonList(pages);
            if (!folder.empty()) line += ",\"folder\":" + JsonString(folder) + ",\"name\":" + JsonString(name);
            std::printf("%s,\"log\":%s}\n", line.c_str(), JsonList(job.Log()).c_str());
        };
        // A PDF source or an index past the end of the page list is a normal result here: the list
        // and the log are printed and the exit code is 0.
        if (sourceExt == ".pdf" || *index >= static_cast<std::int32_t>(pages.size())) {
            report({}, {});
            return 0;
        }

        TJobPage page;
        page.Row = row;
        page.Source = source;
        // INDEX is a position in the page list, not a page number. With the list 3, 5, 7 and INDEX
        // 1, Number is 5 and the image index set below is 4.
        page.Number = ParseIntOrRaise(pages[static_cast<std::size_t>(*index)]);
        const std::string folder = job.outputfolder(row);
        ie::TDirozIzView workpic;
        workpic.IO().Params().SetImageIndex(page.Number - 1);
        if (!workpic.IO().LoadFromFile(source, true) || workpic.IsEmpty()) {
            job.AddLog("Error Loading " + rows.Cell(row, Col_Filename));
            report(folder, {});
            throw std::runtime_error(folio::probe::FailureText(workpic.IO(), source, page.Number - 1));
        }
        const bool tiffSource = sourceExt == ".tif" || sourceExt == ".tiff";
        if (tiffSource) {
            // Taken before the page steps run, so it records the depth of the page as loaded.
            page.Deep = workpic.IO().Params().BitsPerSample() == 16;
            page.Compression = workpic.IO().Params().TIFF_Compression();
        }
        job.orientpage(workpic);
        job.resizepage(workpic);
        const std::string name = job.outputfilename(row, pages, page.Number, workpic.IO().Params().EXIF_DateTimeOriginal());
        if (tiffSource) page.Compression = workpic.IO().Params().TIFF_Compression();
        job.setsaveparams(workpic, page);
        // The job's own folder is made even when --out names the target.
        CreateFolders(folder);
        job.setpagemetadata(workpic, row);
        const std::string target = out.empty() ? job.outputpath(folder, name) : out;
        // The extension may come from the job's settings or from --out; both are checked before
        // anything is written to the target.
        if (LowerAscii(FileExtOf(target)) == ".pdf" || LowerAscii(FileExtOf(target)) == ".txt")
            throw std::runtime_error(target + ": jobpage writes raster files only; give --out");
        folio::probe::RunOrExplain(workpic.IO(), target, 0, [&] {
            workpic.IO().SaveToFile(target);
            return true;
        });
        // Gives the folder and name the job worked out, even when --out sent the file elsewhere.
        report(folder, name);
        return 0;
    });

}  // namespace
