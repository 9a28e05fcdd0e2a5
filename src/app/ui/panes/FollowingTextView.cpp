#include "app/ui/panes/FollowingTextView.h"

#include <QScrollBar>
#include <QTextBlockFormat>
#include <QTextCursor>
#include <QTextDocument>

namespace {

// Within this many pixels of the end counts as at the end.
constexpr int endSlack = 4;
constexpr int glideMs = 150;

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
    setStyleSheet(QStringLiteral("QTextEdit { background: transparent; }"));
    document()->setDocumentMargin(14);
    scroll_.setDuration(glideMs);
    scroll_.setEasingCurve(QEasingCurve::OutCubic);
    // The range grows when the laid-out text does, which may be after setText returns.
    QScrollBar* bar = verticalScrollBar();
    connect(bar, &QScrollBar::rangeChanged, this, [this] {
        if (following_) scrollToEnd();
    });
    connect(bar, &QScrollBar::valueChanged, this, [this, bar](int value) {
        if (scroll_.state() == QAbstractAnimation::Running) return;
        following_ = value >= bar->maximum() - endSlack;
    });
}

void FollowingTextView::setText(const QString& text)
{
    if (text == text_) return;
    if (text_.isEmpty()) following_ = true;
    QTextCursor cursor(document());
    if (!text_.isEmpty() && text.startsWith(text_)) {
        // Appending keeps the reader's selection and position.
        cursor.movePosition(QTextCursor::End);
        const int from = cursor.position();
        cursor.insertText(text.mid(text_.size()));
        cursor.setPosition(from, QTextCursor::KeepAnchor);
        applyLineSpacing(cursor);
    } else {
        document()->setPlainText(text);
        cursor.select(QTextCursor::Document);
        applyLineSpacing(cursor);
    }
    text_ = text;
    if (following_) scrollToEnd();
}

void FollowingTextView::setLineSpacing(double spacing)
{
    if (spacing == lineSpacing_) return;
    lineSpacing_ = spacing;
    QTextCursor cursor(document());
    cursor.select(QTextCursor::Document);
    applyLineSpacing(cursor);
}

void FollowingTextView::applyLineSpacing(QTextCursor cursor)
{
    QTextBlockFormat format;
    format.setLineHeight(lineSpacing_, QTextBlockFormat::LineDistanceHeight);
    cursor.mergeBlockFormat(format);
}

void FollowingTextView::scrollToEnd()
{
    QScrollBar* bar = verticalScrollBar();
    scroll_.stop();
    if (bar->value() == bar->maximum()) return;
    if (!isVisible()) {
        bar->setValue(bar->maximum());
        return;
    }
    scroll_.setStartValue(bar->value());
    scroll_.setEndValue(bar->maximum());
    scroll_.start();
}
