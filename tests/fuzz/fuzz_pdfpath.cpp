// A hostile PDF as a row of PDF output: the batch extracts its pages,
// resizes them, flattens their fields, stamps a caption and a watermark,
// turns them and saves the result. The row may fail and be logged; the run
// must end with "All Done." without a crash, a hang or an escaping
// exception.
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

#include "image/buffer/iebitmap.h"
#include "image/engine/ieengine.h"
#include "image/io/iedirozizio.h"
#include "job/batchjob.h"
#include "job/jobmemorystore.h"

namespace {

std::string gFolder;

class TQuietHost : public folio::job::JobHost {
public:
    void log(const std::string&) override {}
};

void WriteFile(const std::string& path, const std::uint8_t* data, std::size_t size) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) std::abort();
    std::fwrite(data, 1, size, f);
    std::fclose(f);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    ie::IEStartEngine();
    std::string pattern = "/tmp/fuzz_pdfpath_XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    gFolder = pattern + "/";
    std::filesystem::create_directories(gFolder + "work");
    // A small watermark with an alpha channel.
    ie::TIEBitmap wm;
    wm.Allocate(8, 6, 0xFF4020, 128);
    auto io = ie::TDirozIzIO::CreateFromBitmap(&wm);
    io->SaveToFile(gFolder + "wm.png", 0);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace folio::job;
    const std::string source = gFolder + "doc.pdf";
    WriteFile(source, data, size);

    TMemorySettings settings;
    settings.SetText("imageformat", "Extract One File to One PDF File (Each Row to It's Own File)");
    settings.SetText("savein", gFolder + "out");
    settings.SetText("resizingmethod", "2x");
    settings.SetChecked("pdfflattenform", true);
    settings.SetText("textcaption", "{PageNo}/{TotalPages} {Filename}");
    settings.SetText("textalignment", "Vertical Right TopDown");
    settings.SetText("textat", "All Pages");
    settings.SetText("textfont", "DejaVu Sans");
    settings.SetText("watermarkfile", gFolder + "wm.png");
    settings.SetText("watermarkalignment", "Center Middle");
    settings.SetText("watermarkat", "Odd Pages");
    settings.SetText("ImageOrientation", "Rotate Clockwise 90°");
    settings.SetText("pdfownerpassword", "o");
    TMemoryRows rows;
    TMemoryRows::Row r;
    r[static_cast<std::size_t>(Col_Filename)] = "doc.pdf";
    r[static_cast<std::size_t>(Col_filepath)] = gFolder;
    r[static_cast<std::size_t>(Col_pagerange)] = "1-3,2";
    r[static_cast<std::size_t>(Col_NoOfPages)] = "3";
    rows.AddRow(r);

    TBatchJob job(settings, rows);
    job.temppath = gFolder + "work/";
    // A page the drawing library reads for minutes fails like a run's slow
    // page, well within the fuzzer's timeout.
    job.pdfpagetimelimit = 2;
    TQuietHost host;
    job.processfiles(host);
    if (job.Log().empty() || job.Log().front() != "All Done.") std::abort();
    std::error_code ec;
    std::filesystem::remove_all(gFolder + "out", ec);
    return 0;
}
