/*
 * Creates the popover's labels with a font, a text colour set through the palette's WindowText
 * role, and plain-text format. fitting and wrapping only add a size policy, and word wrap in the
 * case of wrapping, on top of make.
 */
#include "app/ui/models/ModelLabels.h"

#include <QLabel>

namespace ModelLabels {

QLabel* make(const QString& text, const QFont& font, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setFont(font);
    // Plain text keeps a string such as "a<b" from being read as markup.
    label->setTextFormat(Qt::PlainText);
    return label;
}

QLabel* make(const QString& text, const QFont& font, const QColor& color, QWidget* parent)
{
    QLabel* label = make(text, font, parent);
    setColor(label, color);
    return label;
}

QLabel* fitting(const QString& text, const QFont& font, const QColor& color, QWidget* parent)
{
    QLabel* label = make(text, font, color, parent);
    // An ignored horizontal policy means the text's width never enters the layout's width.
    label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    return label;
}

QLabel* wrapping(const QString& text, const QFont& font, const QColor& color, QWidget* parent)
{
    QLabel* label = make(text, font, color, parent);
    label->setWordWrap(true);
    label->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
    return label;
}

void setColor(QLabel* label, const QColor& color)
{
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
}

} // namespace ModelLabels
