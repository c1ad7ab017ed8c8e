// Texts the job reads from the document list and the settings: a page range
// and a page count into the page list and the range text of names, and a
// name template with a file name, a zero padding and an EXIF date into the
// single-page name; the template again as a caption with its placeholders,
// and the padding field as a caption colour. The input is those fields
// separated by "\n". Failures
// the job reports (EJobError) are expected; anything else is a finding, and
// so is a list or name past its bounds.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "image/engine/ieengine.h"
#include "job/batchjob.h"
#include "job/captiontext.h"
#include "job/jobmemorystore.h"
#include "job/jobtext.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    ie::IEStartEngine();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace folio::job;
    std::vector<std::string> f(1);
    for (std::size_t i = 0; i < size; ++i)
        if (data[i] == '\n' && f.size() < 7) f.emplace_back();
        else f.back().push_back(static_cast<char>(data[i]));
    f.resize(7);
    const std::string& range = f[0];
    const std::string& count = f[1];
    // A file name holds at most 255 bytes and no "/".
    std::string fileName = f[3].substr(0, 255);
    for (char& c : fileName)
        if (c == '/') c = '_';

    TMemorySettings settings;
    TMemoryRows rows;
    TMemoryRows::Row r;
    r[static_cast<std::size_t>(Col_pagerange)] = range;
    r[static_cast<std::size_t>(Col_NoOfPages)] = count;
    r[static_cast<std::size_t>(Col_Filename)] = fileName;
    r[static_cast<std::size_t>(Col_filepath)] = "/nonexistent/" + f[6].substr(0, 255) + "/";
    const std::int32_t row = rows.AddRow(r);
    settings.SetText("singlepagetiffnameformat", f[2].substr(0, 4096));
    settings.SetText("zeropadding", f[4]);
    TBatchJob job(settings, rows);
    try {
        const auto pages = job.getpagelist(row);
        if (static_cast<std::int64_t>(pages.size()) > kMaxPageListEntries) std::abort();
    } catch (const EJobError&) {
        // a count that is no number, or a range past the list's bound
    }
    if (job.pagerangeforname(range).size() > range.size() * (2 + 2 * kMaxZeroPadding) + 1) std::abort();
    try {
        const std::string name = job.singlepagefilename(fileName, ".tif", ParseIntOr0(f[1]), row, f[5]);
        if (name.size() > kMaxExpandedText) std::abort();
    } catch (const EJobError&) {
        // a page count that is no number, or a name grown past its bound
    }
    try {
        TJobPage page;
        page.Row = row;
        page.Claimed = fileName;
        page.OutputNumber = ParseIntOr0(f[0]);
        settings.SetText("texttrimspacing", size % 2 ? "true" : "false");
        if (expandcaptiontokens(job, page, f[2].substr(0, 4096), f[5]).size() > kMaxExpandedText) std::abort();
    } catch (const EJobError&) {
        // a caption grown past its bound
    }
    if (const auto colour = htmltocolor(f[4]); colour && (*colour < 0 || *colour > 0xFFFFFF)) std::abort();
    return 0;
}
