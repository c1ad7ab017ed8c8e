// The pictures of the preview: one page of a document loaded through the
// engine (a PDF page rendered to renderpage.png in the work folder first),
// and its picture fitted to a panel by the engine's Lanczos3 filter.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include <QImage>
#include <QSize>

namespace ie {
class TIEBitmap;
class TDirozIzView;
}  // namespace ie

namespace folio::app {

inline constexpr int kPreviewPDFDpi = 150;
inline constexpr const char* kRenderPageName = "renderpage.png";

// Loads page pageIndex (from 0) of the document at path into view. A PDF
// page is rendered at 150 dpi to temppath + "renderpage.png", which is
// deleted first so that a PDF that does not open shows nothing rather than
// an earlier page. False leaves the view empty, with the engine's or the
// PDF layer's reason in why ("the data ends after 46 of 240 rows"). Once
// stopped says yes, the render or the load ends early and fails "stopped".
bool LoadPreviewPage(ie::TDirozIzView& view, const std::string& path, std::int32_t pageIndex,
                     const std::string& password, const std::string& temppath, const std::function<bool()>& stopped,
                     std::string* why = nullptr);

// No screen shows more pixels on a side than this.
inline constexpr std::int32_t kPreviewMaxSide = 4096;

// Puts a page of the batch into view for the preview panel: a copy of it,
// but a bilevel page larger than kPreviewMaxSide on a side as its gray
// reduction to that size, since a second copy of a large page would double
// what the batch holds for it.
void KeepPreviewPage(ie::TDirozIzView& view, ie::TDirozIzView& page);

// A page of a run as the preview panel shows it, no more than this on a
// side: made on the run's thread, so that the window's thread never copies
// nor fits a page of the size a run may hold.
inline constexpr std::int32_t kRunPreviewSide = 640;
// The page reduced to kRunPreviewSide (a bilevel page to gray as
// KeepPreviewPage does); empty when it cannot be made.
std::shared_ptr<ie::TIEBitmap> RunPreviewPage(ie::TDirozIzView& page);

// The bitmap as a 24-bit picture (an empty image for an empty bitmap).
QImage ToQImage(ie::TIEBitmap& bitmap);
// The bitmap shrunk or stretched into box with its proportions kept,
// resampled by Lanczos3; a bilevel page is shrunk to the gray share of
// white under each pixel.
QImage FitImage(ie::TIEBitmap& bitmap, QSize box);

}  // namespace folio::app
