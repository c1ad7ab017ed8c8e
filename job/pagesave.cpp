/*
 * Counts usable processors and saves a page from its own bitmap: the constructor takes the image
 * and copies the parameters, Write records the outcome, and the destructor unlinks a part file
 * nobody took.
 */
#include "job/pagesave.h"

#include <sched.h>
#include <unistd.h>

#include <optional>
#include <utility>

#include "image/buffer/iepartfile.h"
#include "image/io/ioparams.h"
#include "image/layers/iedirozizview.h"

namespace folio::job {

int JobProcessors() {
    cpu_set_t set;
    CPU_ZERO(&set);
    // A failed query counts as one processor, which makes WritesAhead choose the direct save.
    return sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : 1;
}

TPageSave::TPageSave(ie::TDirozIzView& workpic, const ie::TIOParams& params, std::string file, bool commitByCaller)
    : fFile(std::move(file)), fCommitByCaller(commitByCaller) {
    fBitmap.TakeImage(*workpic.IEBitmap());
    fIO = ie::TDirozIzIO::CreateFromBitmap(&fBitmap);
    fIO->Params().Assign(params);
    workpic.Update();
}

TPageSave::~TPageSave() {
    if (!fPart.empty()) ::unlink(fPart.c_str());
}

void TPageSave::Write() {
    std::optional<ie::TIEPartHandover> handover;
    if (fCommitByCaller) handover.emplace();
    fIO->SaveToFile(fFile, 0);
    // Not reached when SaveToFile throws, so fWritten stays false and fPart empty.
    fWritten = !fIO->Aborting();
    if (handover) fPart = handover->Take();
}

}  // namespace folio::job
