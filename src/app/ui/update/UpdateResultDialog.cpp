/*
 * Builds the dialog for one of two outcomes: a check result, which is either a newer release or an
 * up-to-date notice, or an error. Each constructor sets heading_ and, for an offer, downloadURL_
 * before calling build. build reads both to lay out the icon, heading, rich-text message, optional
 * notes and buttons, and keeps a plain-text copy of the message.
 */
#include "app/ui/update/UpdateResultDialog.h"

#include "app/ui/update/UpdateCheckResult.h"
#include "app/ui/update/UpdateError.h"
#include "app/ui/widgets/AppIcon.h"
#include "app/ui/widgets/SystemColor.h"
#include "app/ui/widgets/TextStyle.h"

#include <QDesktopServices>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTextDocumentFragment>
#include <QVBoxLayout>

UpdateResultDialog::UpdateResultDialog(const UpdateCheckResult& result, QWidget* parent)
    : QDialog(parent)
{
    const QString latest = result.latest.version.toString();
    // Trailing zeros are ignored, so 1.2 against 1.2.0 counts as up to date; so does a feed
    // version older than the running one.
    if (result.isUpdateAvailable()) {
        downloadURL_ = result.latest.downloadURL;
        heading_ = QStringLiteral("A new version of Orvane is available");
        // The address is HTML-escaped because it goes inside the href attribute of rich text.
        const QString link = downloadURL_.toString(QUrl::FullyEncoded).toHtmlEscaped();
        build(QStringLiteral("Orvane %1 is available; you have %2.<br><a href=\"%3\">Download Orvane %1</a>")
                  .arg(latest, result.current.toString(), link),
              result.latest.notes);
    } else {
        heading_ = QStringLiteral("Orvane is up to date");
        build(QStringLiteral("Version %1 is the newest version available.")
                  .arg(result.current.toString()),
              QString());
    }
}

UpdateResultDialog::UpdateResultDialog(const UpdateError& error, QWidget* parent)
    : QDialog(parent)
{
    heading_ = QStringLiteral("Could not check for updates");
    // The message label renders rich text, so the description is escaped and any markup in it
    // shows literally.
    build(error.description().toHtmlEscaped(), QString());
}

void UpdateResultDialog::build(const QString& messageHtml, const QString& notes)
{
    // Tags are stripped and entities decoded, giving the text that message() returns.
    message_ = QTextDocumentFragment::fromHtml(messageHtml).toPlainText();
    setWindowTitle(QStringLiteral("Software Update"));
    setMinimumWidth(380);

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(20, 20, 20, 16);
    layout->setSpacing(16);
    auto* icon = new QLabel(this);
    icon->setPixmap(AppIcon::icon().pixmap(48, 48));
    icon->setAlignment(Qt::AlignTop);
    layout->addWidget(icon, 0, Qt::AlignTop);

    auto* column = new QVBoxLayout;
    column->setSpacing(8);
    auto* heading = new QLabel(heading_, this);
    heading->setFont(TextStyle::font(TextStyle::headline));
    heading->setWordWrap(true);
    column->addWidget(heading);
    auto* message = new QLabel(messageHtml, this);
    message->setTextFormat(Qt::RichText);
    message->setWordWrap(true);
    message->setOpenExternalLinks(true);
    message->setTextInteractionFlags(Qt::TextBrowserInteraction);
    column->addWidget(message);
    if (!notes.isEmpty()) {
        auto* notesLabel = new QLabel(notes, this);
        // Notes come from the feed and are shown as plain text, so any markup in them stays
        // literal.
        notesLabel->setTextFormat(Qt::PlainText);
        notesLabel->setWordWrap(true);
        notesLabel->setFont(TextStyle::font(TextStyle::callout));
        QPalette palette = notesLabel->palette();
        palette.setColor(QPalette::WindowText, SystemColor::secondary(palette));
        notesLabel->setPalette(palette);
        column->addWidget(notesLabel);
    }

    auto* buttons = new QDialogButtonBox(this);
    // Only the offer constructor sets downloadURL_, so up-to-date and error dialogs get a single
    // OK button.
    if (downloadURL_.isEmpty()) {
        buttons->addButton(QDialogButtonBox::Ok)->setDefault(true);
    } else {
        QPushButton* download = buttons->addButton(QStringLiteral("Download"), QDialogButtonBox::AcceptRole);
        download->setDefault(true);
        buttons->addButton(QStringLiteral("Later"), QDialogButtonBox::RejectRole);
        // Clicking Download both opens the address and, through the accept role, closes the
        // dialog.
        connect(download, &QPushButton::clicked, this,
                [this] { QDesktopServices::openUrl(downloadURL_); });
    }
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    column->addSpacing(4);
    column->addWidget(buttons);
    layout->addLayout(column, 1);
}
