/*
 * Renders one ModelAction as a compact control: nothing, a spinner, a spinner with text, a push
 * button, or a green symbol with a label. setAction compares the new action with the current one
 * and only then tears down the layout's widgets and builds new ones. Repeated identical states
 * therefore leave the existing control and its focus untouched. A pressed button is forwarded as
 * triggered, and the slot hides itself for the none kind.
 */
#include "app/ui/models/ModelActionSlot.h"

#include "app/ui/controls/Spinner.h"
#include "app/ui/widgets/SymbolIcon.h"
#include "app/ui/widgets/SystemColor.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

namespace {

QLabel* textLabel(const QString& text, const QFont& font, const QColor& color, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
    return label;
}

QPushButton* smallButton(const ModelAction& action, QWidget* parent)
{
    auto* button = new QPushButton(action.text, parent);
    button->setFont(TextStyle::font(TextStyle::callout));
    button->setCursor(Qt::PointingHandCursor);
    // A prominent button takes the palette's highlight colours for its face and text; a plain
    // button keeps the style's own colours.
    if (action.kind == ModelAction::prominentButton) {
        QPalette palette = button->palette();
        palette.setColor(QPalette::Button, palette.color(QPalette::Highlight));
        palette.setColor(QPalette::ButtonText, palette.color(QPalette::HighlightedText));
        button->setPalette(palette);
    }
    return button;
}

} // namespace

ModelActionSlot::ModelActionSlot(TextStyle::Style labelStyle, QWidget* parent)
    : QWidget(parent)
    , labelStyle_(labelStyle)
    , layout_(new QHBoxLayout(this))
{
    layout_->setContentsMargins(0, 0, 0, 0);
    layout_->setSpacing(6);
    // The fixed size policy keeps the slot at its content's size, so the title column beside it
    // takes the spare width.
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    hide();
}

void ModelActionSlot::setAction(const ModelAction& action)
{
    if (action == action_) return;
    action_ = action;
    rebuild();
}

void ModelActionSlot::rebuild()
{
    // Every child control is deleted along with its layout item, which also drops the old button's
    // connection to triggered.
    while (QLayoutItem* item = layout_->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    layout_->setSpacing(action_.kind == ModelAction::doneLabel ? 4 : 6);
    switch (action_.kind) {
    case ModelAction::none: break;
    case ModelAction::spinner: layout_->addWidget(new Spinner(this)); break;
    case ModelAction::loading:
        layout_->addWidget(new Spinner(this));
        layout_->addWidget(textLabel(action_.text, TextStyle::font(TextStyle::caption),
                                     SystemColor::secondary(palette()), this));
        break;
    case ModelAction::button:
    case ModelAction::prominentButton: {
        QPushButton* button = smallButton(action_, this);
        connect(button, &QPushButton::clicked, this, &ModelActionSlot::triggered);
        layout_->addWidget(button);
        break;
    }
    case ModelAction::doneLabel: {
        const QFont font = TextStyle::font(labelStyle_);
        // The symbol matches the text height less two pixels: a font 16 pixels high gives a
        // 14-pixel icon. It is rendered at the device pixel ratio so it stays sharp on
        // high-density screens.
        const int iconSize = QFontMetrics(font).height() - 2;
        auto* icon = new QLabel(this);
        icon->setPixmap(SymbolIcon::pixmap(action_.symbol, iconSize, SystemColor::green(),
                                           devicePixelRatioF()));
        layout_->addWidget(icon);
        layout_->addWidget(textLabel(action_.text, font, SystemColor::green(), this));
        break;
    }
    }
    setVisible(action_.kind != ModelAction::none);
}
