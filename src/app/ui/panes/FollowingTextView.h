#pragma once

#include <QPropertyAnimation>
#include <QTextEdit>

#include <chrono>

// The selectable text of a pane. New text is appended in place, so a selection survives it,
// and the view follows the end as text arrives, unless the user has scrolled up to read;
// scrolling back to the end resumes following. A provisional line (words still being spoken)
// may follow the text, set apart in grey italics; it is not part of text().
class FollowingTextView : public QTextEdit {
    Q_OBJECT
public:
    // How long the view takes to glide to the end.
    static constexpr std::chrono::milliseconds glide{150};

    explicit FollowingTextView(QWidget* parent = nullptr);

    void setText(const QString& text);
    QString text() const { return text_; }
    void setProvisional(const QString& provisional);
    QString provisional() const { return provisional_; }
    // Extra room between lines, in pixels.
    void setLineSpacing(double spacing);
    // Whether the view keeps to the end as text arrives.
    bool isFollowing() const { return following_; }

private:
    void display(const QString& text, const QString& provisional);
    void applyLineSpacing(QTextCursor cursor);
    void scrollToEnd();

    QString text_;
    QString provisional_;
    // Where the provisional line (and the line break before it) starts in the document.
    int provisionalStart_ = 0;
    double lineSpacing_ = 4;
    bool following_ = true;
    QPropertyAnimation scroll_;
};
