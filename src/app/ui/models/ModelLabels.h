#pragma once

#include "app/ui/widgets/TextStyle.h"

#include <QColor>
#include <QFont>
#include <QString>

class QLabel;
class QWidget;

// Plain labels in the popover's text styles and colours.
namespace ModelLabels {

QLabel* make(const QString& text, const QFont& font, QWidget* parent);
QLabel* make(const QString& text, const QFont& font, const QColor& color, QWidget* parent);
// One line that never widens the popover; the texts it is used for fit its width.
QLabel* fitting(const QString& text, const QFont& font, const QColor& color, QWidget* parent);
// Wraps to as many lines as the text needs.
QLabel* wrapping(const QString& text, const QFont& font, const QColor& color, QWidget* parent);
void setColor(QLabel* label, const QColor& color);

} // namespace ModelLabels
