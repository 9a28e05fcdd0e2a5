#pragma once

class QFrame;
class QWidget;

// The faint horizontal line between a sheet's or popover's sections.
namespace Divider {

QFrame* make(QWidget* parent);

} // namespace Divider
