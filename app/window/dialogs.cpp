#include "app/window/dialogs.h"

#include <QDesktopServices>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/window/productinfo.h"
#include "app/window/updatecheck.h"

namespace folio::app {

TAboutBox::TAboutBox(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("About %1").arg(QLatin1String(kProductName)));
    // CustomizeWindowHint turns off the default title bar buttons and only the title is asked
    // back, so the box is left by OK or Escape.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    resize(445, 359);
    auto* layout = new QVBoxLayout(this);
    versioninfo = new QLabel(ProductCaption(), this);
    versioninfo->setObjectName(QStringLiteral("versioninfo"));
    versioninfo->setAlignment(Qt::AlignCenter);
    QFont big = versioninfo->font();
    // Scaled from the label's own font, so the caption follows the desktop's setting: 10 points
    // become 16.
    big.setPointSizeF(big.pointSizeF() * 1.6);
    versioninfo->setFont(big);
    layout->addWidget(versioninfo);
    auto* line = new QFrame(this);
    line->setFrameShape(QFrame::HLine);
    layout->addWidget(line);
    auto* infotext = new QPlainTextEdit(this);
    infotext->setObjectName(QStringLiteral("infotext"));
    infotext->setReadOnly(true);
    infotext->setPlainText(QStringLiteral(
        "Converts, resizes and re-encodes TIFF, PDF, JPEG, PNG, BMP and JPEG 2000 documents in batches: "
        "merged or one file per document or page, TIFF, PDF, JPEG, PNG, BMP or text."));
    layout->addWidget(infotext);
    auto* label1 = new QLabel(this);
    label1->setObjectName(QStringLiteral("Label1"));
    label1->setTextFormat(Qt::RichText);
    // The label is rich text, so the notice is escaped: an "&" or "<" in it would otherwise be
    // read as markup.
    label1->setText(QStringLiteral("<a href=\"%1\">%2</a>")
                        .arg(QLatin1String(kWebSite), QString(QLatin1String(kCopyrightNotice)).toHtmlEscaped()));
    // A QLabel does not open links by itself unless told to; it only emits this signal.
    connect(label1, &QLabel::linkActivated, this, [](const QString& link) { QDesktopServices::openUrl(QUrl(link)); });
    label1->setAlignment(Qt::AlignCenter);
    layout->addWidget(label1);
    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setObjectName(QStringLiteral("AdvSmoothButton1"));
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    layout->addWidget(ok, 0, Qt::AlignHCenter);
}

QString TAboutBox::header() const { return versioninfo->text(); }

TUpdateNotice::TUpdateNotice(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("Update Info"));
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint);
    setFixedSize(483, 176);
    auto* layout = new QVBoxLayout(this);
    verinfo = new QLabel(QStringLiteral("There is a new version"), this);
    verinfo->setObjectName(QStringLiteral("verinfo"));
    // The server's text is never markup.
    verinfo->setTextFormat(Qt::PlainText);
    verinfo->setAlignment(Qt::AlignCenter);
    // The window's size is fixed, so a long notice has to wrap rather than widen it.
    verinfo->setWordWrap(true);
    QFont bold = verinfo->font();
    bold.setBold(true);
    verinfo->setFont(bold);
    layout->addWidget(verinfo, 1);
    auto* buttons = new QHBoxLayout;
    updateexe = new QPushButton(QStringLiteral("Download Update"), this);
    updateexe->setObjectName(QStringLiteral("updateexe"));
    updatemsi = new QPushButton(QStringLiteral("Download Update"), this);
    updatemsi->setObjectName(QStringLiteral("updatemsi"));
    buttons->addWidget(updateexe);
    buttons->addWidget(updatemsi);
    layout->addLayout(buttons);
    // Captures the dialog and not the address, so a click opens the page set by the latest
    // setVersion, though the buttons are connected before there is one.
    const auto open = [this] { QDesktopServices::openUrl(fDownloadPage); };
    connect(updateexe, &QPushButton::clicked, this, open);
    connect(updatemsi, &QPushButton::clicked, this, open);
}

// Can be called again: each call replaces the notice, both captions and the page together. The two
// buttons differ only in caption, as they share the one address.
void TUpdateNotice::setVersion(const QString& notice, const QString& vernum, const QUrl& downloadPage) {
    verinfo->setText(notice);
    updateexe->setText(InstallerCaption(QStringLiteral("EXE"), vernum));
    updatemsi->setText(InstallerCaption(QStringLiteral("MSI"), vernum));
    fDownloadPage = downloadPage;
}

QString TUpdateNotice::noticeText() const { return verinfo->text(); }
QString TUpdateNotice::exeCaption() const { return updateexe->text(); }
QString TUpdateNotice::msiCaption() const { return updatemsi->text(); }

}  // namespace folio::app
