// The preview's pages, loaded off the window's thread (lookaside.h): one at
// a time, a newer request giving up the one under way, and only the answer
// to the newest request ever shown, so that a page that comes late is never
// drawn over the one asked for after it.
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <QImage>
#include <QSize>

#include "app/window/lookaside.h"

namespace ie {
class TIEBitmap;
}  // namespace ie

namespace folio::app {

struct TPreviewRequest {
    std::string path, password;
    std::int32_t page = 0;  // from 0
    QSize box;              // the preview panel's picture box when asked
};

struct TPreviewAnswer {
    TPreviewRequest asked;
    // The page, or null with why it cannot be shown.
    std::shared_ptr<ie::TIEBitmap> page;
    std::string why;
    QImage fitted;  // the page fitted to asked.box
    QImage whole;   // the page at its size, for the preview window
};

class TPreviewLoader {
public:
    // show is called on the loader's thread (the window's) with each answer
    // to be shown.
    using TShow = std::function<void(TPreviewAnswer& answer)>;
    TPreviewLoader(std::string temppath, TShow show);
    // The load under way is given up and waited for (as long as it takes to
    // hear that, never for a hung render).
    ~TPreviewLoader();
    TPreviewLoader(const TPreviewLoader&) = delete;
    TPreviewLoader& operator=(const TPreviewLoader&) = delete;

    void ask(TPreviewRequest request);
    // No answer to what was asked so far is shown; the load under way is
    // given up.
    void drop();
    // An answer to be shown has not come yet.
    bool waiting() const { return fWanted != 0; }
    // A load goes on, wanted or given up.
    bool busy() const { return fBusy != nullptr; }

private:
    void start(std::uint64_t serial, TPreviewRequest request);
    void ended(std::uint64_t serial, const std::shared_ptr<TPreviewAnswer>& answer, const std::exception_ptr& failed);

    std::string fTempPath;
    TShow fShow;
    std::unique_ptr<TAside> fBusy;
    // The serial of the request whose answer is to be shown (0: none) and
    // of the last one asked.
    std::uint64_t fWanted = 0, fLast = 0;
    // Asked while another load was under way: started once it has ended.
    std::optional<TPreviewRequest> fNext;
};

}  // namespace folio::app
