#include "job/pagesave.h"

#include <sched.h>
#include <unistd.h>

#include <exception>
#include <optional>
#include <system_error>
#include <utility>

#include "image/buffer/iepartfile.h"
#include "image/io/ioparams.h"
#include "image/layers/iedirozizview.h"

namespace folio::job {

int JobProcessors() {
    cpu_set_t set;
    CPU_ZERO(&set);
    return sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : 1;
}

TPageSave::TPageSave(ie::TDirozIzView& workpic, const ie::TIOParams& params, std::string file, bool commitByCaller)
    : fFile(std::move(file)), fCommitByCaller(commitByCaller) {
    fBitmap.TakeImage(*workpic.IEBitmap());
    fIO = ie::TDirozIzIO::CreateFromBitmap(&fBitmap);
    fIO->Params().Assign(params);
    workpic.Update();
    try {
        fThread = std::thread([this] { Write(); });
    } catch (const std::system_error&) {
        Write();
    }
}

TPageSave::~TPageSave() {
    if (fThread.joinable()) fThread.join();
    if (!fPart.empty()) ::unlink(fPart.c_str());
}

std::string TPageSave::TakePart() {
    Wait();
    return std::exchange(fPart, std::string());
}

bool TPageSave::Wait() {
    if (fThread.joinable()) fThread.join();
    return fWritten;
}

void TPageSave::Write() {
    try {
        std::optional<ie::TIEPartHandover> handover;
        if (fCommitByCaller) handover.emplace();
        fIO->SaveToFile(fFile, 0);
        fWritten = !fIO->Aborting();
        if (handover) fPart = handover->Take();
    } catch (const std::exception& e) {
        fRaised = e.what();
    } catch (...) {
    }
}

}  // namespace folio::job
