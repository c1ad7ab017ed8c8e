// The Preview panel (the page fitted to the panel, the "Page Number"
// selector) and the separate preview window that a double click opens.
#pragma once

#include <memory>

#include <QImage>
#include <QSize>
#include <QWidget>

#include "image/layers/iedirozizview.h"

class QComboBox;
class QLabel;
class QScrollArea;

namespace folio::app {

class TPreviewPanel final : public QWidget {
    Q_OBJECT
public:
    explicit TPreviewPanel(QWidget* parent = nullptr);
    // The page shown; the panel paints it again after a change.
    ie::TDirozIzView& previewpic() {
        fRunPage.reset();
        return fView;
    }
    void showPage();
    // A run's page, with its picture made for box (see pictureBox) on the
    // run's thread: only drawn here, fitted again only when the panel has
    // changed its size since.
    void showRunPage(std::shared_ptr<ie::TIEBitmap> page, const QImage& fitted, QSize box);
    // The size a picture is fitted to.
    QSize pictureBox() const;
    // Shown in place of the page while there is none (why it is blank).
    void setBlankReason(const QString& text) { fBlankReason = text; }
    QString blankReason() const { return fBlankReason; }
    void clear();
    bool isEmpty() { return fView.IsEmpty() && !fRunPage; }
    QComboBox* pagecounter() const { return fPageCounter; }
    // The picture as shown (fitted to the panel).
    QImage shownImage() const;

signals:
    void doubleClicked();
    void pictureBoxChanged(QSize box);

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    ie::TDirozIzView fView;
    std::shared_ptr<ie::TIEBitmap> fRunPage;
    QLabel* fImage;
    QComboBox* fPageCounter;
    QString fBlankReason;
};

class TPreviewWindow final : public QWidget {
    Q_OBJECT
public:
    explicit TPreviewWindow(QWidget* parent = nullptr);
    // Takes a copy of the page; keeps the previous one when source is empty.
    void assign(ie::TDirozIzView& source);
    ie::TDirozIzView& workpic() { return fView; }
    // Client width for a page: its width, at most 70 % of the main window's
    // client width (halves to even).
    static int clientWidthFor(int imageWidth, int mainClientWidth);

private:
    ie::TDirozIzView fView;
    QScrollArea* fScroll;
    QLabel* fImage;
};

}  // namespace folio::app
