/*
 * Loads a preview page and makes its two pictures on a side thread, then hands the result back
 * through a callback. Each request gets a serial, and its answer object is filled by Load and
 * passed to ended. There a waiting request is started first, and the answer is shown only if its
 * serial is still the wanted one.
 */
#include "app/window/previewloader.h"

#include <new>
#include <utility>

#include "app/window/previewimage.h"
#include "image/buffer/iebitmap.h"
#include "image/buffer/ieexception.h"
#include "image/layers/iedirozizview.h"

namespace folio::app {

namespace {

// The page loaded and its pictures made, all on the loader's thread.
void Load(const std::string& temppath, const std::function<bool()>& stopped, TPreviewAnswer& answer) {
    auto view = std::make_shared<ie::TDirozIzView>();
    const TPreviewRequest& asked = answer.asked;
    try {
        if (!LoadPreviewPage(*view, asked.path, asked.page, asked.password, temppath, stopped, &answer.why)) return;
        // The bitmap shared with the view that holds it.
        std::shared_ptr<ie::TIEBitmap> page(view, view->IEBitmap());
        // The page is set last: if making either picture throws, it stays null and why tells the
        // reason.
        answer.fitted = FitImage(*page, asked.box);
        answer.whole = ToQImage(*page);
        answer.page = std::move(page);
    } catch (const std::bad_alloc&) {
        answer.why = "there is not enough memory to show it";
    } catch (const ie::EIEException& e) {
        answer.why = e.what();
    }
}

}  // namespace

TPreviewLoader::TPreviewLoader(std::string temppath, TShow show)
    : fTempPath(std::move(temppath)), fShow(std::move(show)) {}

TPreviewLoader::~TPreviewLoader() = default;

void TPreviewLoader::ask(TPreviewRequest request) {
    fWanted = ++fLast;
    if (fBusy) {
        // One at a time: the work folder holds one rendered page.
        fBusy->giveUp();
        // With 1 loading, asking 2 and then 3 leaves only 3 here; 2 is never loaded.
        fNext = std::move(request);
        return;
    }
    start(fWanted, std::move(request));
}

void TPreviewLoader::drop() {
    fWanted = 0;
    fNext.reset();
    if (fBusy) fBusy->giveUp();
}

void TPreviewLoader::start(std::uint64_t serial, TPreviewRequest request) {
    auto answer = std::make_shared<TPreviewAnswer>();
    answer->asked = std::move(request);
    fBusy = std::make_unique<TAside>(
        [answer, temppath = fTempPath](const std::function<bool()>& stopped) { Load(temppath, stopped, *answer); },
        [this, serial, answer](std::exception_ptr failed) { ended(serial, answer, failed); });
}

void TPreviewLoader::ended(std::uint64_t serial, const std::shared_ptr<TPreviewAnswer>& answer,
                           const std::exception_ptr& failed) {
    fBusy.reset();
    if (fNext) {
        TPreviewRequest next = std::move(*fNext);
        fNext.reset();
        // fLast is the waiting request's serial, since each ask made while busy overwrites fNext.
        start(fLast, std::move(next));
    }
    if (serial != fWanted) return;
    // Cleared before fShow, so that a request made from inside it keeps its serial.
    fWanted = 0;
    if (failed) {
        answer->page.reset();
        answer->why = "it cannot be read";
    }
    fShow(*answer);
}

}  // namespace folio::app
