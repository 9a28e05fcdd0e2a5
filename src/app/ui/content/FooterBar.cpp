/*
 * Lays out the footer with Copy, Clear and Save on the left and About pushed to the right by a
 * stretch. The first three call the model directly, while About is only re-emitted as
 * aboutClicked. refresh runs on every model change, so the enabled states follow the transcript
 * and whether the session is active.
 */
#include "app/ui/content/FooterBar.h"

#include "app/session/AppModel.h"
#include "app/ui/widgets/ScaledFont.h"
#include "app/ui/widgets/SymbolIcon.h"
#include "app/ui/widgets/SystemColor.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QToolButton>

FooterBar::FooterBar(AppModel& model, QWidget* parent)
    : QWidget(parent)
    , model_(model)
    , copy_(makeButton(QStringLiteral("Copy"), QStringLiteral("doc.on.doc")))
    , clear_(makeButton(QStringLiteral("Clear"), QStringLiteral("trash")))
    , save_(makeButton(QStringLiteral("Save"), QStringLiteral("square.and.arrow.down")))
    , about_(makeButton(QStringLiteral("About"), QStringLiteral("info.circle")))
{
    auto* row = new QHBoxLayout(this);
    // One extra pixel at the top for the divider.
    row->setContentsMargins(18 + 5, 13, 18 + 8, 12);
    row->setSpacing(14);
    row->addWidget(copy_);
    row->addWidget(clear_);
    row->addWidget(save_);
    row->addStretch(1);
    row->addWidget(about_);
    about_->setToolTip(QStringLiteral("About Orvane"));

    connect(copy_, &QToolButton::clicked, &model_, [this] { model_.copyTranscript(); });
    connect(clear_, &QToolButton::clicked, &model_, [this] { model_.clearTranscript(); });
    connect(save_, &QToolButton::clicked, &model_, [this] {
        // The export runs on by itself; it suspends while the save panel is open.
        model_.saveTranscript();
    });
    connect(about_, &QToolButton::clicked, this, &FooterBar::aboutClicked);
    connect(&model_, &AppModel::changed, this, &FooterBar::refresh);
    refresh();
}

QToolButton* FooterBar::makeButton(const QString& title, const QString& symbol)
{
    auto* button = new QToolButton(this);
    // The object name comes from the title, so "Copy" becomes "copyButton".
    button->setObjectName(title.toLower() + QStringLiteral("Button"));
    button->setText(title);
    button->setIcon(SymbolIcon::tinted(symbol, SystemColor::primary(palette())));
    button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    button->setAutoRaise(true);
    ScaledFont::apply(button, 13);
    return button;
}

void FooterBar::refresh()
{
    const bool empty = model_.transcript().isEmpty();
    copy_->setEnabled(!empty);
    // Copy needs only text, while Clear is also refused while the model is active. Save defers
    // entirely to canSave.
    clear_->setEnabled(!empty && !model_.isActive());
    save_->setEnabled(model_.canSave());
}

void FooterBar::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // The widget fills its own background so the divider sits on the window colour. The top row
    // holds the divider that the larger top margin leaves room for.
    painter.fillRect(rect(), palette().color(QPalette::Window));
    painter.fillRect(QRect(0, 0, width(), 1), SystemColor::primary(palette(), 0.1));
}
