/*
 * Builds a fixed-size pill: on the left a source button whose instant menu lists every audio
 * source, then a painted one-pixel separator, then the Listen button (Ctrl+L), which calls the
 * model's listen. Both buttons are transparent, and paintEvent draws the gradient pill under them.
 * refresh updates the source icon and tooltip on audioSourceChanged. The menu is rebuilt on every
 * aboutToShow, so its check follows the model.
 */
#include "app/ui/content/ListenControl.h"

#include "app/session/AppModel.h"
#include "app/ui/widgets/ScaledFont.h"
#include "app/ui/widgets/SymbolIcon.h"
#include "app/ui/widgets/SystemColor.h"

#include <QActionGroup>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QLinearGradient>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QToolButton>

namespace {

constexpr int pillHeight = 52;
constexpr int pillMinimumWidth = 188;
constexpr int sourceWidth = 46;
constexpr double cornerRadius = 15;

} // namespace

ListenControl::ListenControl(AppModel& model, QWidget* parent)
    : QWidget(parent)
    , model_(model)
    , source_(new QToolButton(this))
    , menu_(new QMenu(this))
    , listen_(new QPushButton(QStringLiteral("Listen"), this))
{
    setObjectName(QStringLiteral("listenControl"));
    // The fixed policy together with matching size hints keeps the pill from stretching or
    // shrinking.
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(1);

    source_->setObjectName(QStringLiteral("sourceButton"));
    source_->setFixedSize(sourceWidth, pillHeight);
    source_->setIconSize(QSize(20, 20));
    source_->setPopupMode(QToolButton::InstantPopup);
    source_->setMenu(menu_);
    source_->setCursor(Qt::PointingHandCursor);
    // Hiding the menu indicator leaves only the source icon visible inside the pill.
    source_->setStyleSheet(QStringLiteral(
        "QToolButton { border: none; background: transparent; }"
        "QToolButton::menu-indicator { image: none; width: 0; }"));
    row->addWidget(source_);
    // The separator is painted; this keeps its place.
    row->addSpacing(1);

    listen_->setObjectName(QStringLiteral("listenButton"));
    listen_->setToolTip(QStringLiteral("Start listening"));
    listen_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_L));
    listen_->setCursor(Qt::PointingHandCursor);
    listen_->setFixedHeight(pillHeight);
    listen_->setStyleSheet(QStringLiteral(
        "QPushButton { color: white; border: none; background: transparent; padding: 0 18px; }"
        "QPushButton:pressed { color: rgba(255, 255, 255, 180); }"));
    ScaledFont::apply(listen_, 20, QFont::DemiBold);
    row->addWidget(listen_, 1);

    auto* shadow = new QGraphicsDropShadowEffect(this);
    shadow->setBlurRadius(16);
    shadow->setOffset(0, 4);
    // The drop shadow is tinted with the accent colour, so the pill's glow matches its fill.
    shadow->setColor(SystemColor::accent(palette(), 0.28));
    setGraphicsEffect(shadow);

    connect(listen_, &QPushButton::clicked, &model_, [this] { model_.listen(); });
    connect(menu_, &QMenu::aboutToShow, this, &ListenControl::rebuildMenu);
    connect(&model_, &AppModel::audioSourceChanged, this, &ListenControl::refresh);
    refresh();
    rebuildMenu();
}

QSize ListenControl::sizeHint() const
{
    const int listenWidth = listen_->sizeHint().width();
    // The 2 covers the layout spacing of 1 plus the 1-pixel spacer. Example: with a Listen hint of
    // 120, 46 + 2 + 120 = 168, so the minimum of 188 wins.
    return QSize(qMax(pillMinimumWidth, sourceWidth + 2 + listenWidth), pillHeight);
}

void ListenControl::refresh()
{
    const AudioSource source = model_.audioSource();
    source_->setIcon(SymbolIcon::tinted(source.iconName(), Qt::white));
    source_->setToolTip(QStringLiteral("Audio source: ") + source.detail());
}

void ListenControl::rebuildMenu()
{
    // The actions are rebuilt each time the menu opens, so the checked entry matches the model's
    // current source.
    menu_->clear();
    auto* group = new QActionGroup(menu_);
    for (const AudioSource& source : AudioSource::allCases()) {
        QAction* action = menu_->addAction(
            SymbolIcon::tinted(source.iconName(), SystemColor::primary(menu_->palette())),
            source.shortTitle());
        action->setCheckable(true);
        action->setChecked(source == model_.audioSource());
        // An action group is exclusive by default, so only one source shows as checked.
        group->addAction(action);
        // Picking a source only tells the model; the icon changes through audioSourceChanged and
        // refresh.
        connect(action, &QAction::triggered, &model_,
                [this, source] { model_.setAudioSource(source); });
    }
}

void ListenControl::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor accent = SystemColor::accent(palette());
    // The gradient runs diagonally from the full accent colour to 72 % opacity.
    QLinearGradient fill(rect().topLeft(), rect().bottomRight());
    fill.setColorAt(0, accent);
    fill.setColorAt(1, SystemColor::withOpacity(accent, 0.72));
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawRoundedRect(QRectF(rect()), cornerRadius, cornerRadius);
    // The separator is drawn just right of the source button, 24 px tall and vertically centred;
    // at a height of 52 it starts at y = 14.
    const int x = source_->geometry().right() + 1;
    painter.fillRect(QRectF(x, (height() - 24) / 2.0, 1, 24), QColor(255, 255, 255, 56));
}
