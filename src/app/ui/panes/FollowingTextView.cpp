/*
 * Shows read-only, selectable plain text that grows at its end. It keeps the reader's place when
 * only new text arrives, and it glides to the bottom while following is on. display() is the one
 * path that changes the document: it strips any old provisional tail, appends or replaces the
 * committed text, then adds the provisional text in grey italics after a line break. The user's
 * own scrolling turns following off when it leaves the end and back on when it comes within a few
 * pixels of it. While following is on, range changes and each display call scroll to the end.
 */
#include "app/ui/panes/FollowingTextView.h"

#include <QPalette>
#include <QScrollBar>
#include <QTextCharFormat>
#include <QTextBlockFormat>
#include <QTextCursor>
#include <QTextDocument>

namespace {

// Within this many pixels of the end counts as at the end.
constexpr int endSlack = 4;

} // namespace

FollowingTextView::FollowingTextView(QWidget* parent)
    : QTextEdit(parent)
    , scroll_(verticalScrollBar(), "value")
{
    setReadOnly(true);
    setAcceptRichText(false);
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    setFrameShape(QFrame::NoFrame);
    setLineWrapMode(QTextEdit::WidgetWidth);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    viewport()->setAutoFillBackground(false);
    // Transparent, so whatever lies behind the view shows through.
    setStyleSheet(QStringLiteral("QTextEdit { background: transparent; }"));
    document()->setDocumentMargin(14);
    // The glide is eased out: fast at first, then slowing as it reaches the end.
    scroll_.setDuration(int(glide.count()));
    scroll_.setEasingCurve(QEasingCurve::OutCubic);
    // The range grows when the laid-out text does, which may be after setText returns.
    QScrollBar* bar = verticalScrollBar();
    connect(bar, &QScrollBar::rangeChanged, this, [this] {
        if (following_) scrollToEnd();
    });
    connect(bar, &QScrollBar::valueChanged, this, [this, bar](int value) {
        // Values set by the glide itself are ignored, so the animation's steps along the way never
        // turn following off.
        if (scroll_.state() == QAbstractAnimation::Running) return;
        // Each user scroll decides following anew: stopping within 4 pixels of a maximum of 1000,
        // at 996, keeps it on, while 995 turns it off.
        following_ = value >= bar->maximum() - endSlack;
    });
}

void FollowingTextView::setText(const QString& text)
{
    // Keeps the current provisional line while the committed text changes.
    display(text, provisional_);
}

void FollowingTextView::setProvisional(const QString& provisional)
{
    display(text_, provisional);
}

void FollowingTextView::display(const QString& text, const QString& provisional)
{
    // Unchanged input returns early, leaving the document, the selection and the scroll position
    // untouched.
    if (text == text_ && provisional == provisional_) return;
    // A view that was empty starts following again, so new content is shown from its end.
    if (text_.isEmpty() && provisional_.isEmpty()) following_ = true;
    QTextCursor cursor(document());
    // The old provisional tail, with its leading line break, is removed first, so the branches
    // below see only the committed text.
    if (!provisional_.isEmpty()) {
        cursor.setPosition(provisionalStart_);
        cursor.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
        cursor.removeSelectedText();
    }
    if (text == text_) {
        // Only the provisional line changes.
    } else if (!text_.isEmpty() && text.startsWith(text_)) {
        // Appending keeps the reader's selection and position.
        cursor.movePosition(QTextCursor::End);
        const int from = cursor.position();
        cursor.insertText(text.mid(text_.size()), QTextCharFormat());
        // The cursor then selects only the appended part, so line spacing goes only to the blocks
        // it touches.
        cursor.setPosition(from, QTextCursor::KeepAnchor);
        applyLineSpacing(cursor);
    } else {
        // Any other change, such as text that was shortened or edited, replaces the whole
        // document, and any selection is lost.
        document()->setPlainText(text);
        cursor.select(QTextCursor::Document);
        applyLineSpacing(cursor);
    }
    text_ = text;
    provisional_ = provisional;
    if (!provisional.isEmpty()) {
        cursor.movePosition(QTextCursor::End);
        provisionalStart_ = cursor.position();
        QTextCharFormat format;
        format.setFontItalic(true);
        format.setForeground(palette().color(QPalette::PlaceholderText));
        // The line break goes before the provisional text only when there is committed text to set
        // it apart from.
        cursor.insertText(text.isEmpty() ? provisional : QLatin1Char('\n') + provisional, format);
        cursor.setPosition(provisionalStart_, QTextCursor::KeepAnchor);
        applyLineSpacing(cursor);
    }
    if (following_) scrollToEnd();
}

void FollowingTextView::setLineSpacing(double spacing)
{
    // The same value skips reformatting the whole document.
    if (spacing == lineSpacing_) return;
    lineSpacing_ = spacing;
    QTextCursor cursor(document());
    cursor.select(QTextCursor::Document);
    applyLineSpacing(cursor);
}

void FollowingTextView::applyLineSpacing(QTextCursor cursor)
{
    QTextBlockFormat format;
    // LineDistanceHeight adds the value as extra space between lines instead of setting the whole
    // line height.
    format.setLineHeight(lineSpacing_, QTextBlockFormat::LineDistanceHeight);
    cursor.mergeBlockFormat(format);
}

void FollowingTextView::scrollToEnd()
{
    QScrollBar* bar = verticalScrollBar();
    scroll_.stop();
    // Already at the end there is nothing to animate, and the stop above has ended any glide in
    // progress.
    if (bar->value() == bar->maximum()) return;
    // A hidden view jumps straight to the end, since no one could see a glide.
    if (!isVisible()) {
        bar->setValue(bar->maximum());
        return;
    }
    scroll_.setStartValue(bar->value());
    scroll_.setEndValue(bar->maximum());
    scroll_.start();
}
