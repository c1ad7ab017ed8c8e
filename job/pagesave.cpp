#include "job/pagesave.h"

#include <sched.h>

#include <exception>
#include <system_error>
#include <utility>

#include "image/io/ioparams.h"
#include "image/layers/iedirozizview.h"

namespace folio::job {

int JobProcessors() {
    cpu_set_t set;
    CPU_ZERO(&set);
    return sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : 1;
}

TPageSave::TPageSave(ie::TDirozIzView& workpic, const ie::TIOParams& params, std::string file)
    : fFile(std::move(file)) {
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
}

bool TPageSave::Wait() {
    if (fThread.joinable()) fThread.join();
    return fWritten;
}

void TPageSave::Write() {
    try {
        fIO->SaveToFile(fFile, 0);
        fWritten = !fIO->Aborting();
    } catch (const std::exception& e) {
        fRaised = e.what();
    } catch (...) {
    }
}

}  // namespace folio::job
