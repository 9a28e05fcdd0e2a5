#pragma once

#include <QList>
#include <QTextCursor>
#include <QWidget>

class QLabel;
class QLineEdit;
class QTextEdit;

// Finds text in a text view: every match is highlighted as the text is typed and as the view's
// text grows; Return selects the next match (Shift+Return the one before), wrapping around, and
// Escape closes the bar and drops the highlights. Case is ignored.
class FindBar : public QWidget {
    Q_OBJECT
public:
    explicit FindBar(QTextEdit* view, QWidget* parent = nullptr);

    // Shows the bar with the field focused and its text selected, ready to type over.
    void open();
    // Hides the bar and drops the highlights; the keyboard goes back to the text.
    void dismiss();

    QLineEdit* field() const { return field_; }
    QLabel* countLabel() const { return count_; }
    int matchCount() const { return int(matches_.size()); }
    // The selected match, or -1 before Return picked one.
    int currentMatch() const { return current_; }

private:
    void search();
    void step(bool backward);
    void showMatches();

    QTextEdit* view_;
    QLineEdit* field_;
    QLabel* count_;
    QList<QTextCursor> matches_;
    int current_ = -1;
};
