// A page image saved on a thread of its own while the job makes the next
// page. The page's pixels move over from the job's view and its parameters
// are copied, so the view is free for the next page at once.
#pragma once

#include <memory>
#include <string>
#include <thread>

#include "image/buffer/iebitmap.h"
#include "image/io/iedirozizio.h"

namespace ie {
class TDirozIzView;
class TIOParams;
}  // namespace ie

namespace folio::job {

// The processors the job may run on (its affinity), at least one.
int JobProcessors();

class TPageSave {
public:
    // Takes workpic's page and starts writing it to file with params; with
    // no thread to be had it is written here. commitByCaller: the whole
    // file is left as the part file TakePart() hands over, for the caller
    // to name.
    TPageSave(ie::TDirozIzView& workpic, const ie::TIOParams& params, std::string file, bool commitByCaller = false);
    ~TPageSave();
    TPageSave(const TPageSave&) = delete;
    TPageSave& operator=(const TPageSave&) = delete;

    // Waits for the write; true when the file was written whole.
    bool Wait();
    const std::string& File() const { return fFile; }
    // What the write raised; empty when it raised nothing (a write that
    // aborted says why in IO().LastFailure()).
    const std::string& Raised() const { return fRaised; }
    ie::TDirozIzIO& IO() { return *fIO; }
    // The whole part file, handed over once (see commitByCaller); one not
    // taken is removed with the save.
    std::string TakePart();

private:
    void Write();

    ie::TIEBitmap fBitmap;
    std::unique_ptr<ie::TDirozIzIO> fIO;
    std::string fFile, fRaised, fPart;
    bool fWritten = false;
    bool fCommitByCaller = false;
    std::thread fThread;
};

}  // namespace folio::job
