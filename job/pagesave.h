// A page image to be saved on a thread of its own (see TOrderedWrites)
// while the job makes the next page. The page's pixels move over from the
// job's view and its parameters are copied, so the view is free for the
// next page at once, and the write touches nothing the job's thread uses.
#pragma once

#include <memory>
#include <string>
#include <utility>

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
    // Takes workpic's page, to be written to file with params.
    // commitByCaller: the whole file is left as the part file TakePart()
    // hands over, for the caller to name.
    TPageSave(ie::TDirozIzView& workpic, const ie::TIOParams& params, std::string file, bool commitByCaller = false);
    ~TPageSave();
    TPageSave(const TPageSave&) = delete;
    TPageSave& operator=(const TPageSave&) = delete;

    // The write, on whichever one thread runs it; it raises what the save
    // raised. Read the rest once it has ended.
    void Write();
    // Whether the file was written whole (a write that aborted says why in
    // IO().LastFailure()).
    bool Written() const noexcept { return fWritten; }
    const std::string& File() const { return fFile; }
    ie::TDirozIzIO& IO() { return *fIO; }
    const ie::TDirozIzIO& IO() const { return *fIO; }
    // The whole part file, handed over once (see commitByCaller); one not
    // taken is removed with the save.
    std::string TakePart() { return std::exchange(fPart, std::string()); }

private:
    ie::TIEBitmap fBitmap;
    std::unique_ptr<ie::TDirozIzIO> fIO;
    std::string fFile, fPart;
    bool fWritten = false;
    bool fCommitByCaller = false;
};

}  // namespace folio::job
