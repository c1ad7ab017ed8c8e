// The Preview panel (the page fitted to the panel, the "Page Number"
// selector) and the separate preview window that a double click opens.
#pragma once

#include <memory>

#include <QImage>
#include <QSize>
#include <QWidget>

namespace ie {
class TIEBitmap;
}  // namespace ie

class QComboBox;
class QLabel;
class QScrollArea;

namespace folio::app {

class TPreviewPanel final : public QWidget {
    Q_OBJECT
public:
    explicit TPreviewPanel(QWidget* parent = nullptr);
    void showPage();
    // A page with its picture made for box (see pictureBox) off the
    // window's thread (a run's page, a document's page as it was loaded):
    // only drawn here, fitted again only when the panel has changed its size
    // since.
    void showPicture(std::shared_ptr<ie::TIEBitmap> page, const QImage& fitted, QSize box);
    // The size a picture is fitted to.
    QSize pictureBox() const;
    // Shown in place of the page while there is none (why it is blank).
    void setBlankReason(const QString& text) { fBlankReason = text; }
    QString blankReason() const { return fBlankReason; }
    // No page, and text in its place: what is under way or why it is blank.
    void showText(const QString& text);
    void clear();
    bool isEmpty() const { return !fPage; }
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
    std::shared_ptr<ie::TIEBitmap> fPage;
    QLabel* fImage;
    QComboBox* fPageCounter;
    QString fBlankReason;
};

class TPreviewWindow final : public QWidget {
    Q_OBJECT
public:
    explicit TPreviewWindow(QWidget* parent = nullptr);
    // A page and its picture at its size (made off the window's thread).
    void showPicture(std::shared_ptr<ie::TIEBitmap> page, const QImage& whole);
    // No page: the list it came from has gone.
    void clear();
    // The width of the page shown; 0 when none is.
    int pageWidth() const;
    // Client width for a page: its width, at most 70 % of the main window's
    // client width (halves to even).
    static int clientWidthFor(int imageWidth, int mainClientWidth);

private:
    std::shared_ptr<ie::TIEBitmap> fPage;
    QScrollArea* fScroll;
    QLabel* fImage;
};

}  // namespace folio::app
