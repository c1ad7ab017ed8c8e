// The small windows: the about box and the update notice.
#pragma once

#include <QDialog>
#include <QUrl>

class QLabel;
class QPushButton;

namespace folio::app {

class TAboutBox : public QDialog {
    Q_OBJECT
public:
    explicit TAboutBox(QWidget* parent = nullptr);
    QString header() const;

private:
    QLabel* versioninfo;
};

// Shown when the server has a newer version. Both buttons open the
// download page in the browser; nothing is downloaded or run here.
class TUpdateNotice : public QDialog {
    Q_OBJECT
public:
    explicit TUpdateNotice(QWidget* parent = nullptr);
    // The notice text (shown as plain text) and the button captions for
    // the version "v" + the server's text.
    void setVersion(const QString& notice, const QString& vernum, const QUrl& downloadPage);
    QString noticeText() const;
    QString exeCaption() const;
    QString msiCaption() const;

private:
    QLabel* verinfo;
    QPushButton* updateexe;
    QPushButton* updatemsi;
    QUrl fDownloadPage;
};

}  // namespace folio::app
