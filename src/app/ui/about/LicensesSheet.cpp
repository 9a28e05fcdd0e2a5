/*
 * A fixed-size, window-modal dialog shows the third-party notices: a header row with the title and
 * a default Close button, a divider, then a read-only monospaced text view filling the rest. The
 * one-argument constructor delegates with the built-in notices text. The Markdown is turned into
 * display text before it reaches the view, and displayedText reads back exactly what the view
 * holds.
 */
#include "app/ui/about/LicensesSheet.h"

#include "app/ui/widgets/ScaledFont.h"
#include "app/ui/widgets/TextStyle.h"
#include "core/support/ThirdPartyNotices.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

LicensesSheet::LicensesSheet(QWidget* parent)
    : LicensesSheet(ThirdPartyNotices::text(), parent)
{
}

LicensesSheet::LicensesSheet(const QString& markdown, QWidget* parent)
    : QDialog(parent)
    , text_(new QPlainTextEdit(this))
{
    setWindowTitle(QStringLiteral("Third-Party Notices"));
    setWindowModality(Qt::WindowModal);
    setFixedSize(640, 560);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto* header = new QHBoxLayout;
    header->setContentsMargins(16, 16, 16, 16);
    auto* title = new QLabel(QStringLiteral("Third-Party Notices"), this);
    title->setFont(TextStyle::font(TextStyle::title3, QFont::DemiBold));
    header->addWidget(title);
    header->addStretch(1);
    auto* close = new QPushButton(QStringLiteral("Close"), this);
    close->setDefault(true);
    // Close accepts the dialog, so a caller running it with exec gets Accepted.
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
    header->addWidget(close);
    layout->addLayout(header);

    auto* divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Sunken);
    layout->addWidget(divider);

    text_->setReadOnly(true);
    // Selectable with the mouse only, so no text cursor blinks in a read-only text.
    text_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    text_->setFrameShape(QFrame::NoFrame);
    text_->setFont(ScaledFont::font(12, QFont::Normal, ScaledFont::Design::monospaced));
    text_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    text_->document()->setDocumentMargin(16);
    // The viewport is a separate widget, so it needs the window role too for the text area to
    // match the window behind it.
    text_->setBackgroundRole(QPalette::Window);
    text_->viewport()->setBackgroundRole(QPalette::Window);
    text_->setPlainText(ThirdPartyNotices::displayText(markdown));
    // Stretch 1 gives the text view all the height left over by the header and divider.
    layout->addWidget(text_, 1);
}

QString LicensesSheet::displayedText() const
{
    return text_->toPlainText();
}
