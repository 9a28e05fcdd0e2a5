/*
 * A frameless, always-on-top, translucent window that shows live captions and their translation.
 * The constructor reads text size, placement, opacity, click-through, task-bar and clear delay
 * from QSettings, and every setter writes its value back. The model's text signals call refresh,
 * which joins the final caption with the words still being spoken and restarts the silence timer;
 * fitText then keeps the newest words that fit and italicises the provisional tail. When the timer
 * fires, the lines on screen are remembered as cleared and stay hidden until new lines arrive.
 * Moving and resizing are left to the window system where it allows, with a manual drag otherwise.
 */
#include "app/ui/captions/CaptionWindow.h"

#include "app/session/AppModel.h"
#include "app/ui/controls/Foreground.h"

#include <QActionGroup>
#include <QContextMenuEvent>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QScreen>
#include <QSettings>
#include <QShortcut>
#include <QSizeGrip>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWindow>

#include <algorithm>

namespace {

// Keys read in the constructor and written by the setters; a renamed key no longer finds values
// stored under the old name.
const QString geometryKey = QStringLiteral("captionWindowGeometry");
const QString textSizeKey = QStringLiteral("captionTextSize");
const QString opacityKey = QStringLiteral("captionOpacity");
const QString clickThroughKey = QStringLiteral("captionClickThrough");
const QString outOfTaskBarKey = QStringLiteral("captionOutOfTaskBar");
const QString clearAfterKey = QStringLiteral("captionClearAfter");
const QString placeholder = QStringLiteral("Captions appear here as speech is transcribed.");

// The panel's alpha of 200 out of 255 keeps it see-through because the window paints on a
// translucent background; quietColor, at alpha 140, is for the placeholder, the note and the
// buttons.
const QColor background(16, 16, 18, 200);
const QColor textColor(255, 255, 255);
const QColor translationColor(255, 226, 140);
const QColor quietColor(255, 255, 255, 140);

// NoFocus means clicking a button never takes keyboard focus away from the window.
QToolButton* overlayButton(const QString& text, const QString& tip, QWidget* parent)
{
    auto* button = new QToolButton(parent);
    button->setText(text);
    button->setToolTip(tip);
    button->setAutoRaise(true);
    button->setFocusPolicy(Qt::NoFocus);
    // The style's own hover panel is an opaque light box on the dark window.
    button->setStyleSheet(QStringLiteral(
        "QToolButton { border: none; border-radius: 6px; padding: 2px 6px; background: transparent; }"
        "QToolButton:hover { background: rgba(255, 255, 255, 40); }"
        "QToolButton:pressed { background: rgba(255, 255, 255, 70); }"));
    Foreground::set(button, quietColor);
    return button;
}

// The end of text that fits in size when wrapped in font: whole words, the oldest dropped
// first, an ellipsis where some were.
QString newestThatFits(const QString& text, const QFont& font, QSize size)
{
    const QFontMetrics metrics(font);
    const auto fits = [&](const QString& candidate) {
        // A bounding height of 1 << 20 pixels lets the wrap run effectively unclipped, so the
        // height returned is the text's full wrapped height at this width.
        const QRect bounds = metrics.boundingRect(QRect(0, 0, size.width(), 1 << 20),
                                                  Qt::TextWordWrap | Qt::AlignLeft, candidate);
        return bounds.height() <= size.height();
    };
    // An empty size, as before the first layout, returns the text untouched rather than trimming
    // it to nothing.
    if (size.isEmpty() || fits(text)) return text;
    // Each index where a word begins right after whitespace; "one two three" gives {4, 8}. Index 0
    // is never listed, so every candidate drops at least the first word.
    QList<qsizetype> starts;
    for (qsizetype i = 1; i < text.size(); ++i)
        if (text[i - 1].isSpace() && !text[i].isSpace()) starts << i;
    // The ellipsis is part of each candidate, so its width counts in the fit test.
    const auto from = [&](qsizetype index) { return QStringLiteral("\u2026") + text.mid(starts[index]); };
    // The fewest words dropped that fit; with none fitting, the last word alone.
    qsizetype low = 0;
    qsizetype high = starts.size() - 1;
    // Text with no whitespace-then-word break is returned whole even when it overflows.
    if (high < 0) return text;
    // A binary search for the smallest start that fits, which relies on dropping more words never
    // making the text taller. With starts {4, 8}: middle 0; if "…two three" fits, high becomes 0
    // and that is returned; otherwise low becomes 1 and "…three" is returned without a fit test.
    while (low < high) {
        const qsizetype middle = (low + high) / 2;
        if (fits(from(middle))) high = middle;
        else low = middle + 1;
    }
    return from(low);
}

// The Ignored size policy keeps long captions from growing the layout or the window: each label
// takes only the space it is given. Plain text stops transcript characters being read as markup
// until fitText switches to escaped rich text.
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

// Platform names such as "wayland" or "wayland-egl" mark a desktop that may not honour
// WindowStaysOnTopHint.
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
    , options_(new QMenu(QStringLiteral("Caption Options"), this))
    , clearTimer_(new QTimer(this))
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
    // The window's size then comes from setMinimumSize and the user, not from the layout's size
    // hints.
    column->setSizeConstraint(QLayout::SetNoConstraint);
    auto* top = new QHBoxLayout;
    top->addWidget(note_, 1);
    top->addStretch();
    top->addWidget(smaller_);
    top->addWidget(larger_);
    top->addWidget(close_);
    column->addLayout(top);
    // Spare height is split 3 to 2 between the caption and the translation.
    column->addWidget(text_, 3);
    column->addWidget(translation_, 2);
    column->addWidget(new QSizeGrip(this), 0, Qt::AlignRight | Qt::AlignBottom);

    connect(smaller_, &QToolButton::clicked, this, [this] { setTextSize(textSize_ - textSizeStep); });
    connect(larger_, &QToolButton::clicked, this, [this] { setTextSize(textSize_ + textSizeStep); });
    connect(close_, &QToolButton::clicked, this, &QWidget::hide);
    // Each shortcut is parented to this window, so with Qt's default context it fires only while
    // this window is active.
    const auto shortcut = [this](QKeySequence keys, auto action) {
        connect(new QShortcut(keys, this), &QShortcut::activated, this, action);
    };
    shortcut(QKeySequence(Qt::CTRL | Qt::Key_Minus), [this] { setTextSize(textSize_ - textSizeStep); });
    shortcut(QKeySequence(Qt::CTRL | Qt::Key_Equal), [this] { setTextSize(textSize_ + textSizeStep); });
    // Ctrl+= and Ctrl+Plus both enlarge, because on many keyboards plus needs Shift on the equals
    // key.
    shortcut(QKeySequence(Qt::CTRL | Qt::Key_Plus), [this] { setTextSize(textSize_ + textSizeStep); });
    shortcut(QKeySequence(Qt::CTRL | Qt::Key_0), [this] { setTextSize(defaultTextSize); });

    const int stored = settings_.value(textSizeKey, defaultTextSize).toInt();
    // A stored 0, which is also what a non-numeric value converts to, reads as the default;
    // anything else is clamped into the allowed range.
    textSize_ = std::clamp(stored == 0 ? defaultTextSize : stored, minimumTextSize, maximumTextSize);
    applyTextSize();

    // restoreGeometry fails on empty or invalid data, as on the first run, and the default
    // placement follows.
    if (!restoreGeometry(settings_.value(geometryKey).toByteArray())) {
        // Low in the middle of the screen, where subtitles are.
        resize(760, 240);
        if (const QScreen* screen = QGuiApplication::primaryScreen()) {
            const QRect area = screen->availableGeometry();
            // Horizontally centred, with the bottom edge 60 pixels above the bottom of the
            // available area.
            move(area.center().x() - width() / 2, area.bottom() - height() - 60);
        }
    }

    // A stored opacity below 0.3, zero included, cannot leave the window nearly invisible.
    setWindowOpacity(std::clamp(settings_.value(opacityKey, 1.0).toDouble(), 0.3, 1.0));
    // Flags set before the first showing need none of changeFlag's hide-and-show handling.
    setWindowFlag(Qt::WindowTransparentForInput, settings_.value(clickThroughKey, false).toBool());
    setWindowFlag(Qt::Tool, settings_.value(outOfTaskBarKey, false).toBool());
    // A negative stored delay reads as 0, which means captions never clear.
    clearAfter_ = std::max(0, settings_.value(clearAfterKey, defaultClearAfter).toInt());
    clearTimer_->setSingleShot(true);
    // Remembers the caption's lines as shown now, provisional ones included, so fitText hides them
    // until a line not in this list arrives.
    connect(clearTimer_, &QTimer::timeout, this, [this] {
        cleared_ = true;
        clearedLines_ = caption_.split(QLatin1Char('\n'));
        fitText();
    });
    buildOptionsMenu();

    // Only the texts: the controller changes many times a second while listening.
    for (auto signal : {&AppModel::transcriptChanged, &AppModel::translatedTranscriptChanged,
                        &AppModel::translationTargetChanged, &AppModel::provisionalTextChanged})
        connect(&model_, signal, this, &CaptionWindow::refresh);
    // Fills the window with the model's current text without waiting for a signal.
    refresh();
}

void CaptionWindow::buildOptionsMenu()
{
    // A disabled entry serves as a warning inside the menu.
    if (ignoresStayOnTop_) {
        options_->addAction(QStringLiteral("Your desktop may not keep captions above other windows"))
            ->setEnabled(false);
        options_->addSeparator();
    }
    // Builds a submenu of exclusive choices. Check marks are set from current() each time it
    // opens, so they follow values changed elsewhere. Values compare exactly: a stored opacity of
    // 0.85 checks 85%, while 0.6 checks none.
    const auto choices = [this](const QString& title, const QList<std::pair<QString, double>>& items,
                                auto current, auto choose) {
        QMenu* menu = options_->addMenu(title);
        auto* group = new QActionGroup(menu);
        for (const auto& [label, value] : items) {
            QAction* action = menu->addAction(label);
            action->setCheckable(true);
            group->addAction(action);
            // The init-capture copies the structured binding into the lambda.
            connect(action, &QAction::triggered, this, [choose, value = value] { choose(value); });
            connect(menu, &QMenu::aboutToShow, action,
                    [action, current, value = value] { action->setChecked(current() == value); });
        }
    };
    choices(QStringLiteral("Opacity"),
            {{QStringLiteral("100%"), 1.0}, {QStringLiteral("85%"), 0.85},
             {QStringLiteral("70%"), 0.7}, {QStringLiteral("50%"), 0.5}},
            [this] { return settings_.value(opacityKey, 1.0).toDouble(); },
            [this](double value) { setCaptionOpacity(value); });
    // Never maps to 0, the value setClearAfter treats as no timer.
    choices(QStringLiteral("Clear After Silence"),
            {{QStringLiteral("4 Seconds"), 4000}, {QStringLiteral("8 Seconds"), 8000},
             {QStringLiteral("15 Seconds"), 15000}, {QStringLiteral("Never"), 0}},
            [this] { return double(clearAfter_); },
            [this](double value) { setClearAfter(int(value)); });
    QAction* through = options_->addAction(QStringLiteral("Let Clicks Pass Through"));
    through->setCheckable(true);
    connect(through, &QAction::triggered, this, &CaptionWindow::setClicksPassThrough);
    QAction* outOfTaskBar = options_->addAction(QStringLiteral("Keep Out of the Task Bar"));
    outOfTaskBar->setCheckable(true);
    connect(outOfTaskBar, &QAction::triggered, this, &CaptionWindow::setKeptOutOfTaskBar);
    // Both checkboxes are set from the window's actual flags on each opening rather than from the
    // stored settings.
    connect(options_, &QMenu::aboutToShow, this, [this, through, outOfTaskBar] {
        through->setChecked(clicksPassThrough());
        outOfTaskBar->setChecked(windowFlags().testFlag(Qt::Tool));
    });
}

void CaptionWindow::setCaptionOpacity(double opacity)
{
    // Menu values are clamped too, and the clamped value is what gets stored.
    const double clamped = std::clamp(opacity, 0.3, 1.0);
    settings_.setValue(opacityKey, clamped);
    setWindowOpacity(clamped);
}

bool CaptionWindow::clicksPassThrough() const
{
    return windowFlags().testFlag(Qt::WindowTransparentForInput);
}

void CaptionWindow::setClicksPassThrough(bool passes)
{
    settings_.setValue(clickThroughKey, passes);
    changeFlag(Qt::WindowTransparentForInput, passes);
}

void CaptionWindow::setKeptOutOfTaskBar(bool kept)
{
    settings_.setValue(outOfTaskBarKey, kept);
    changeFlag(Qt::Tool, kept);
}

// setWindowFlag on a window hides it, so a visible window gets its geometry back and is shown
// again. The early return skips that hide and show when the flag already matches. Geometry is
// taken before the change because the change can move the window.
void CaptionWindow::changeFlag(Qt::WindowType flag, bool on)
{
    if (windowFlags().testFlag(flag) == on) return;
    const bool visible = isVisible();
    const QRect place = geometry();
    setWindowFlag(flag, on);
    if (!visible) return;
    setGeometry(place);
    show();
}

void CaptionWindow::setClearAfter(int milliseconds)
{
    clearAfter_ = std::max(0, milliseconds);
    settings_.setValue(clearAfterKey, clearAfter_);
    // Zero cancels a pending clear. A new delay restarts the timer only while uncleared text is on
    // screen; text already cleared stays cleared.
    if (clearAfter_ == 0) clearTimer_->stop();
    else if (!cleared_ && !caption_.isEmpty()) clearTimer_->start(clearAfter_);
}

void CaptionWindow::contextMenuEvent(QContextMenuEvent* event)
{
    // The menu opens where the pointer is, in screen coordinates.
    options_->popup(event->globalPos());
}

void CaptionWindow::setTextSize(int points)
{
    const int size = std::clamp(points, minimumTextSize, maximumTextSize);
    // The clamped size is stored even when unchanged, such as Ctrl+0 at the default size; the
    // early return only skips re-applying the fonts.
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
    // The translation is four fifths of the caption size in integer arithmetic, e.g. 20 gives 16
    // and 15 gives 12, with a floor four points below the smallest caption size.
    font.setPointSize(std::max(minimumTextSize - 4, textSize_ * 4 / 5));
    font.setWeight(QFont::Normal);
    translation_->setFont(font);
    // Each button is disabled at the end of the range it moves toward.
    smaller_->setEnabled(textSize_ > minimumTextSize);
    larger_->setEnabled(textSize_ < maximumTextSize);
    fitText();
}

void CaptionWindow::refresh()
{
    // The provisional words go on their own line after the final caption, so caption_ always ends
    // with them when there are any.
    QString caption = model_.captionText();
    const QString& provisional = model_.provisionalText();
    if (!provisional.isEmpty())
        caption = caption.isEmpty() ? provisional : caption + QLatin1Char('\n') + provisional;
    const QString translation = model_.captionTranslation();
    // Provisional text is part of caption, so a change in the words being spoken also counts as
    // new words and restarts the clear timer below.
    if (caption == caption_ && provisional == provisional_ && translation == translation_->text()) return;
    provisional_ = provisional;
    // New words bring the text back and put off its clearing.
    if (caption != caption_) {
        cleared_ = false;
        if (clearAfter_ > 0 && !caption.isEmpty()) clearTimer_->start(clearAfter_);
    }
    caption_ = caption;
    translation_->setText(translation);
    fitText();
}

void CaptionWindow::fitText()
{
    // An empty caption forgets the cleared lines, so a line that repeats in a new transcript is
    // shown again.
    if (caption_.isEmpty()) clearedLines_.clear();
    QStringList lines = caption_.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    while (!lines.isEmpty() && clearedLines_.contains(lines.first())) lines.removeFirst();
    // The placeholder shows only with no caption at all; cleared text leaves the label blank. The
    // translation is hidden in both cases.
    if (caption_.isEmpty() || cleared_ || lines.isEmpty()) {
        text_->setTextFormat(Qt::PlainText);
        text_->setText(caption_.isEmpty() ? placeholder : QString());
        Foreground::set(text_, quietColor);
        translation_->setVisible(false);
        return;
    }
    Foreground::set(text_, textColor);
    // The fit uses the label's current font and its contents rectangle, so it is only right after
    // the layout has sized the label.
    const QString shown = newestThatFits(lines.join(QLatin1Char('\n')), text_->font(), text_->contentsRect().size());
    // Words still being spoken, the end of what is shown, in the quieter colour and italic, as
    // the transcript shows them: the final text may still change them. They are shown whole,
    // or cut inside (the text then starts with the ellipsis).
    const bool cutInside = shown.startsWith(QChar(0x2026)) && provisional_.endsWith(shown.mid(1));
    // The count of leading characters that are final: shown "hello\nthere" (11) with provisional
    // "there" (5) gives 6, covering "hello\n".
    const qsizetype settled = cutInside ? 0 : shown.size() - provisional_.size();
    // Plain text when nothing is provisional or when the provisional words cannot be found as the
    // tail of what is shown.
    if (provisional_.isEmpty() || (!cutInside && (settled < 0 || !shown.endsWith(provisional_)))) {
        text_->setTextFormat(Qt::PlainText);
        text_->setText(shown);
    } else {
        const auto html = [](const QString& text) {
            // Escaped so transcript text cannot become markup; newlines become <br> because rich
            // text folds plain line breaks into spaces.
            return text.toHtmlEscaped().replace(QLatin1Char('\n'), QStringLiteral("<br>"));
        };
        text_->setTextFormat(Qt::RichText);
        // When cutInside is true, settled is 0, so the ellipsis is italicised along with the
        // provisional words.
        text_->setText(html(shown.left(settled)) + QStringLiteral("<i style=\"color: rgba(255, 255, 255, 0.62)\">")
                       + html(shown.mid(settled)) + QStringLiteral("</i>"));
    }
    // The translation label takes space only while it has text.
    translation_->setVisible(!translation_->text().isEmpty());
}

void CaptionWindow::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(background);
    // The corners outside the 12-pixel rounding stay transparent, because the window paints on a
    // translucent background.
    painter.drawRoundedRect(QRectF(rect()), 12, 12);
}

void CaptionWindow::keyPressEvent(QKeyEvent* event)
{
    // Escape only hides the window; hideEvent then reports the change.
    if (event->key() == Qt::Key_Escape) {
        hide();
        return;
    }
    QWidget::keyPressEvent(event);
}

void CaptionWindow::mousePressEvent(QMouseEvent* event)
{
    // Other buttons go to the base class, so a right click still reaches contextMenuEvent.
    if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
    // The window manager moves and resizes it where it can (snapping, other screens); otherwise
    // it follows the pointer here.
    if (const Qt::Edges edges = edgesAt(event->position().toPoint()); edges && windowHandle()) {
        if (windowHandle()->startSystemResize(edges)) return;
    }
    if (windowHandle() && windowHandle()->startSystemMove()) return;
    // Manual fallback: the offset from the frame's top-left corner is held while the button is
    // down, and mouseMoveEvent keeps it constant.
    dragOffset_ = event->globalPosition().toPoint() - frameGeometry().topLeft();
}

void CaptionWindow::mouseMoveEvent(QMouseEvent* event)
{
    // While dragging by hand, the cursor shape is left as it is.
    if (dragOffset_) {
        move(event->globalPosition().toPoint() - *dragOffset_);
        return;
    }
    const Qt::Edges edges = edgesAt(event->position().toPoint());
    // Matching corners come first, since a corner also sets the single-edge bits tested below.
    // This runs on plain hovering only because mouse tracking is on.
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
    // Any edge of the window can report up to two edges at a corner; with the 320 by 110 minimum
    // size, the left and right bands never overlap.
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
    // Any release ends a manual drag, whichever button started it.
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
    // Hiding mid-drag would otherwise leave the next showing following the pointer without a
    // press.
    dragOffset_.reset();
    emit visibilityChanged(false);
}

void CaptionWindow::moveEvent(QMoveEvent* event)
{
    QWidget::moveEvent(event);
    // Every move is stored; storeGeometry ignores moves made while hidden.
    storeGeometry();
}

void CaptionWindow::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // The labels have their new sizes only once the layout has run.
    QTimer::singleShot(0, this, &CaptionWindow::fitText);
    storeGeometry();
}

void CaptionWindow::storeGeometry()
{
    // Placement before the first showing is the window system's, not the user's.
    if (isVisible()) settings_.setValue(geometryKey, saveGeometry());
}
