#include "app/ui/captions/CaptionWindow.h"

#include "app/session/AppModel.h"
#include "app/ui/controls/Foreground.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QScreen>
#include <QSettings>
#include <QShortcut>
#include <QSizeGrip>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWindow>

#include <algorithm>

namespace {

const QString geometryKey = QStringLiteral("captionWindowGeometry");
const QString textSizeKey = QStringLiteral("captionTextSize");

const QColor background(16, 16, 18, 200);
const QColor textColor(255, 255, 255);
const QColor translationColor(255, 226, 140);
const QColor quietColor(255, 255, 255, 140);

QToolButton* overlayButton(const QString& text, const QString& tip, QWidget* parent)
{
    auto* button = new QToolButton(parent);
    button->setText(text);
    button->setToolTip(tip);
    button->setAutoRaise(true);
    button->setFocusPolicy(Qt::NoFocus);
    Foreground::set(button, quietColor);
    return button;
}

QLabel* captionLabel(const QColor& color, QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setWordWrap(true);
    // The newest words are at the end: text that outgrows the window loses its oldest lines.
    label->setAlignment(Qt::AlignLeft | Qt::AlignBottom);
    label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
    label->setTextFormat(Qt::PlainText);
    Foreground::set(label, color);
    return label;
}

} // namespace

CaptionWindow::CaptionWindow(AppModel& model, QSettings& settings, const QString& platformName,
                             QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
    , model_(model)
    , settings_(settings)
    , ignoresStayOnTop_(platformName.startsWith(QStringLiteral("wayland")))
    , note_(new QLabel(this))
    , text_(captionLabel(textColor, this))
    , translation_(captionLabel(translationColor, this))
    , smaller_(overlayButton(QStringLiteral("A\u2212"), QStringLiteral("Smaller Text"), this))
    , larger_(overlayButton(QStringLiteral("A+"), QStringLiteral("Larger Text"), this))
    , close_(overlayButton(QStringLiteral("\u2715"), QStringLiteral("Hide Captions"), this))
{
    setWindowTitle(QStringLiteral("Orvane Captions"));
    setAttribute(Qt::WA_TranslucentBackground);
    // Captions left open never keep the application running after its window closed.
    setAttribute(Qt::WA_QuitOnClose, false);
    setMinimumSize(320, 110);
    // The pointer shows where an edge resizes.
    setMouseTracking(true);

    note_->setWordWrap(true);
    note_->setText(QStringLiteral("Your desktop may not keep captions above other windows: on "
                                  "Wayland the compositor decides which window stays on top."));
    Foreground::set(note_, quietColor);
    note_->hide();

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(18, 8, 8, 4);
    column->setSpacing(4);
    column->setSizeConstraint(QLayout::SetNoConstraint);
    auto* top = new QHBoxLayout;
    top->addWidget(note_, 1);
    top->addStretch();
    top->addWidget(smaller_);
    top->addWidget(larger_);
    top->addWidget(close_);
    column->addLayout(top);
    column->addWidget(text_, 3);
    column->addWidget(translation_, 2);
    column->addWidget(new QSizeGrip(this), 0, Qt::AlignRight | Qt::AlignBottom);

    connect(smaller_, &QToolButton::clicked, this, [this] { setTextSize(textSize_ - textSizeStep); });
    connect(larger_, &QToolButton::clicked, this, [this] { setTextSize(textSize_ + textSizeStep); });
    connect(close_, &QToolButton::clicked, this, &QWidget::hide);
    const auto shortcut = [this](QKeySequence keys, auto action) {
        connect(new QShortcut(keys, this), &QShortcut::activated, this, action);
    };
    shortcut(QKeySequence(Qt::CTRL | Qt::Key_Minus), [this] { setTextSize(textSize_ - textSizeStep); });
    shortcut(QKeySequence(Qt::CTRL | Qt::Key_Equal), [this] { setTextSize(textSize_ + textSizeStep); });
    shortcut(QKeySequence(Qt::CTRL | Qt::Key_Plus), [this] { setTextSize(textSize_ + textSizeStep); });
    shortcut(QKeySequence(Qt::CTRL | Qt::Key_0), [this] { setTextSize(defaultTextSize); });

    const int stored = settings_.value(textSizeKey, defaultTextSize).toInt();
    textSize_ = std::clamp(stored == 0 ? defaultTextSize : stored, minimumTextSize, maximumTextSize);
    applyTextSize();

    if (!restoreGeometry(settings_.value(geometryKey).toByteArray())) {
        // Low in the middle of the screen, where subtitles are.
        resize(760, 180);
        if (const QScreen* screen = QGuiApplication::primaryScreen()) {
            const QRect area = screen->availableGeometry();
            move(area.center().x() - width() / 2, area.bottom() - height() - 60);
        }
    }

    // Only the texts: the controller changes many times a second while listening.
    for (auto signal : {&AppModel::transcriptChanged, &AppModel::translatedTranscriptChanged,
                        &AppModel::translationTargetChanged})
        connect(&model_, signal, this, &CaptionWindow::refresh);
    refresh();
}

void CaptionWindow::setTextSize(int points)
{
    const int size = std::clamp(points, minimumTextSize, maximumTextSize);
    settings_.setValue(textSizeKey, size);
    if (size == textSize_) return;
    textSize_ = size;
    applyTextSize();
}

void CaptionWindow::applyTextSize()
{
    QFont font = text_->font();
    font.setPointSize(textSize_);
    font.setWeight(QFont::DemiBold);
    text_->setFont(font);
    font.setPointSize(std::max(minimumTextSize - 4, textSize_ * 4 / 5));
    font.setWeight(QFont::Normal);
    translation_->setFont(font);
    smaller_->setEnabled(textSize_ > minimumTextSize);
    larger_->setEnabled(textSize_ < maximumTextSize);
}

void CaptionWindow::refresh()
{
    const QString caption = model_.captionText();
    const QString translation = model_.captionTranslation();
    if (caption.isEmpty()) {
        text_->setText(QStringLiteral("Captions appear here as speech is transcribed."));
        Foreground::set(text_, quietColor);
    } else {
        text_->setText(caption);
        Foreground::set(text_, textColor);
    }
    translation_->setText(translation);
    translation_->setVisible(!translation.isEmpty());
}

void CaptionWindow::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(background);
    painter.drawRoundedRect(QRectF(rect()), 12, 12);
}

void CaptionWindow::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape) {
        hide();
        return;
    }
    QWidget::keyPressEvent(event);
}

void CaptionWindow::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
    // The window manager moves and resizes it where it can (snapping, other screens); otherwise
    // it follows the pointer here.
    if (const Qt::Edges edges = edgesAt(event->position().toPoint()); edges && windowHandle()) {
        if (windowHandle()->startSystemResize(edges)) return;
    }
    if (windowHandle() && windowHandle()->startSystemMove()) return;
    dragOffset_ = event->globalPosition().toPoint() - frameGeometry().topLeft();
}

void CaptionWindow::mouseMoveEvent(QMouseEvent* event)
{
    if (dragOffset_) {
        move(event->globalPosition().toPoint() - *dragOffset_);
        return;
    }
    const Qt::Edges edges = edgesAt(event->position().toPoint());
    if (edges == (Qt::LeftEdge | Qt::TopEdge) || edges == (Qt::RightEdge | Qt::BottomEdge))
        setCursor(Qt::SizeFDiagCursor);
    else if (edges == (Qt::RightEdge | Qt::TopEdge) || edges == (Qt::LeftEdge | Qt::BottomEdge))
        setCursor(Qt::SizeBDiagCursor);
    else if (edges & (Qt::LeftEdge | Qt::RightEdge))
        setCursor(Qt::SizeHorCursor);
    else if (edges & (Qt::TopEdge | Qt::BottomEdge))
        setCursor(Qt::SizeVerCursor);
    else
        unsetCursor();
    QWidget::mouseMoveEvent(event);
}

Qt::Edges CaptionWindow::edgesAt(QPoint point) const
{
    constexpr int border = 8;
    Qt::Edges edges;
    if (point.x() < border) edges |= Qt::LeftEdge;
    if (point.x() >= width() - border) edges |= Qt::RightEdge;
    if (point.y() < border) edges |= Qt::TopEdge;
    if (point.y() >= height() - border) edges |= Qt::BottomEdge;
    return edges;
}

void CaptionWindow::mouseReleaseEvent(QMouseEvent* event)
{
    dragOffset_.reset();
    QWidget::mouseReleaseEvent(event);
}

void CaptionWindow::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Said once a run, so it does not cover the captions every time.
    note_->setVisible(ignoresStayOnTop_ && !noteShown_);
    noteShown_ = noteShown_ || ignoresStayOnTop_;
    emit visibilityChanged(true);
}

void CaptionWindow::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    note_->hide();
    dragOffset_.reset();
    emit visibilityChanged(false);
}

void CaptionWindow::moveEvent(QMoveEvent* event)
{
    QWidget::moveEvent(event);
    storeGeometry();
}

void CaptionWindow::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    storeGeometry();
}

void CaptionWindow::storeGeometry()
{
    // Placement before the first showing is the window system's, not the user's.
    if (isVisible()) settings_.setValue(geometryKey, saveGeometry());
}
