/*
 * Keeps at most one ring in the application: install connects focusChanged to follow, which
 * deletes the previous ring and makes one for a newly focused button. The ring is a
 * mouse-transparent widget in an ancestor of the button, three pixels larger on each side. Through
 * an event filter on the button it re-places itself on move, resize, show, hide and key release,
 * and shows only once the window has seen a keyboard focus change.
 */
#include "app/ui/controls/FocusRing.h"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QApplication>
#include <QEvent>
#include <QPainter>

namespace {

// Pixels between the button's edge and the ring's outer edge.
constexpr int gap = 3;

// Above the button's own container, which may be no larger than the button, but inside what
// scrolls with it.
QWidget* hostFor(QWidget* target)
{
    // Climbs until a window, a widget without parent, or a scroll area's content widget (whose
    // parent is the viewport), so the ring scrolls with the button.
    QWidget* host = target->parentWidget();
    while (!host->isWindow() && host->parentWidget()
           && !qobject_cast<QAbstractScrollArea*>(host->parentWidget()->parentWidget()))
        host = host->parentWidget();
    return host;
}

} // namespace

void FocusRing::install()
{
    static bool installed = false;
    if (installed) return;
    installed = true;
    connect(qApp, &QApplication::focusChanged, qApp, [](QWidget*, QWidget* now) { follow(now); });
}

void FocusRing::follow(QWidget* widget)
{
    // The QPointer turns null if the ring was already deleted (after a parent change or with its
    // window), so this delete then does nothing.
    static QPointer<FocusRing> ring;
    delete ring.data();
    // Focus on anything but a parented button, or on nothing, leaves no ring.
    if (qobject_cast<QAbstractButton*>(widget) && widget->parentWidget())
        ring = new FocusRing(widget);
}

FocusRing::FocusRing(QWidget* target)
    : QWidget(hostFor(target))
    , target_(target)
{
    setObjectName(QStringLiteral("focusRing"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
    target_->installEventFilter(this);
    place();
}

FocusRing::~FocusRing()
{
    if (target_) target_->removeEventFilter(this);
}

void FocusRing::place()
{
    const bool keyboard = target_ && target_->isVisible()
        && target_->window()->testAttribute(Qt::WA_KeyboardFocusChange);
    if (!keyboard) {
        hide();
        return;
    }
    // Maps the button's corner into the host, which hostFor chose among its ancestors.
    const QRect area(target_->mapTo(parentWidget(), QPoint(0, 0)), target_->size());
    setGeometry(area.adjusted(-gap, -gap, gap, gap));
    // Raised above siblings, including the button's own container.
    raise();
    show();
    update();
}

bool FocusRing::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == target_) {
        switch (event->type()) {
        case QEvent::Move:
        case QEvent::Resize:
        case QEvent::Show:
        case QEvent::Hide:
        case QEvent::KeyRelease:
            place();
            break;
        case QEvent::ParentChange:
            // Moved to another container: the next focus change brings a new ring.
            hide();
            // deleteLater, since this runs inside the button's event dispatch.
            deleteLater();
            break;
        default: break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void FocusRing::paintEvent(QPaintEvent*)
{
    if (!target_) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(Qt::NoBrush);
    // The highlight colour, lined inside with its text colour so the ring also shows on a
    // button filled with the accent colour.
    const QPalette& palette = target_->palette();
    painter.setPen(QPen(palette.color(QPalette::Active, QPalette::Highlight), 2));
    painter.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), gap + 4, gap + 4);
    painter.setPen(QPen(palette.color(QPalette::Active, QPalette::HighlightedText), 1));
    painter.drawRoundedRect(QRectF(rect()).adjusted(2.5, 2.5, -2.5, -2.5), gap + 2, gap + 2);
}
