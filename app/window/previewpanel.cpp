#include "app/window/previewpanel.h"

#include <malloc.h>

#include <algorithm>
#include <cmath>

#include <QComboBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPixmap>
#include <QScrollArea>
#include <QVBoxLayout>

#include "app/window/previewimage.h"
#include "image/buffer/iebitmap.h"
#include "image/buffer/iebufferalloc.h"
#include "image/buffer/ienumerics.h"

namespace folio::app {

namespace {

// A page that takes this much goes back to the system once let go.
constexpr std::int64_t kGiveBackBytes = std::int64_t{16} << 20;

// The page shown becomes next (or none). The page it was, when this was
// its last holder, goes back to the system: freed on this thread, its
// blocks would wait in the thread's cache for images it never makes
// (pages are loaded and drawn on other threads), and the heap, which a
// run leaves set to keep large blocks, keeps what it is not told to give
// back.
void LetGo(std::shared_ptr<ie::TIEBitmap>& page, std::shared_ptr<ie::TIEBitmap> next = {}) {
    const bool last = page != nullptr && page.use_count() == 1;
    const std::int64_t bytes = last ? page->RowLen() * std::int64_t{page->Height()} : 0;
    page = std::move(next);
    if (!last) return;
    ie::IEReleaseCachedPixelBlocks();
    if (bytes >= kGiveBackBytes) (void)::malloc_trim(0);
}

}  // namespace

TPreviewPanel::TPreviewPanel(QWidget* parent) : QWidget(parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(2, 2, 2, 2);
    fImage = new QLabel(this);
    fImage->setObjectName(QStringLiteral("previewpic"));
    fImage->setAlignment(Qt::AlignCenter);
    fImage->setWordWrap(true);
    fImage->setAutoFillBackground(true);
    QPalette white = fImage->palette();
    white.setColor(QPalette::Window, Qt::white);
    fImage->setPalette(white);
    fImage->setMinimumSize(1, 1);
    fImage->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
    fImage->installEventFilter(this);
    layout->addWidget(fImage, 1);
    auto* row = new QHBoxLayout;
    row->addWidget(new QLabel(QStringLiteral("Page Number"), this));
    fPageCounter = new QComboBox(this);
    fPageCounter->setObjectName(QStringLiteral("pagecounter"));
    fPageCounter->setEditable(false);
    fPageCounter->setEnabled(false);
    row->addWidget(fPageCounter, 1);
    layout->addLayout(row);
}

void TPreviewPanel::showPage() {
    if (!fPage) {
        fImage->clear();
        fImage->setText(fBlankReason);
        return;
    }
    const QImage fitted = FitImage(*fPage, pictureBox());
    fImage->setPixmap(QPixmap::fromImage(fitted));
}

QSize TPreviewPanel::pictureBox() const { return fImage->contentsRect().size(); }

void TPreviewPanel::showPicture(std::shared_ptr<ie::TIEBitmap> page, const QImage& fitted, QSize box) {
    LetGo(fPage, std::move(page));
    fBlankReason.clear();
    if (box != pictureBox()) {
        showPage();
        return;
    }
    fImage->setPixmap(QPixmap::fromImage(fitted));
}

void TPreviewPanel::showText(const QString& text) {
    LetGo(fPage);
    fBlankReason = text;
    showPage();
}

void TPreviewPanel::clear() {
    fImage->clear();
    fBlankReason.clear();
    LetGo(fPage);
}

QImage TPreviewPanel::shownImage() const { return fImage->pixmap().toImage(); }

void TPreviewPanel::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    showPage();
    emit pictureBoxChanged(pictureBox());
}

bool TPreviewPanel::eventFilter(QObject* watched, QEvent* event) {
    if (watched == fImage && event->type() == QEvent::MouseButtonDblClick) {
        emit doubleClicked();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

TPreviewWindow::TPreviewWindow(QWidget* parent) : QWidget(parent, Qt::Window) {
    setWindowTitle(QStringLiteral("Preview"));
    resize(531, 461);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    fScroll = new QScrollArea(this);
    fImage = new QLabel(fScroll);
    fImage->setAlignment(Qt::AlignCenter);
    fScroll->setWidget(fImage);
    fScroll->setWidgetResizable(true);
    fScroll->setAlignment(Qt::AlignCenter);
    layout->addWidget(fScroll);
}

void TPreviewWindow::showPicture(std::shared_ptr<ie::TIEBitmap> page, const QImage& whole) {
    LetGo(fPage, std::move(page));
    fImage->setPixmap(QPixmap::fromImage(whole));
}

void TPreviewWindow::clear() {
    fImage->clear();
    LetGo(fPage);
}

int TPreviewWindow::pageWidth() const { return fPage ? fPage->Width() : 0; }

int TPreviewWindow::clientWidthFor(int imageWidth, int mainClientWidth) {
    const auto cap = static_cast<int>(ie::ieRound(0.7 * mainClientWidth));
    return std::min(imageWidth, cap);
}

}  // namespace folio::app
