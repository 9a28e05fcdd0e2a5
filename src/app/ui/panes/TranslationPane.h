#pragma once

#include "app/ui/panes/PlaceholderContent.h"

#include <QWidget>

class AppModel;
class FollowingTextView;
class PanePlaceholder;
class QLabel;
class QStackedWidget;
class QToolButton;
class Spinner;

// The translation of the transcript into the chosen target: its title bar with the queue and
// Copy, the route note, then the text or the state of the translation models.
class TranslationPane : public QWidget {
    Q_OBJECT
public:
    explicit TranslationPane(AppModel& model, QWidget* parent = nullptr);

    FollowingTextView* textView() const { return text_; }
    PanePlaceholder* placeholder() const { return placeholder_; }
    QToolButton* copyButton() const { return copy_; }
    QLabel* routeNote() const { return note_; }
    QLabel* titleLabel() const { return title_; }
    QLabel* queuedLabel() const { return queued_; }

    static PlaceholderContent placeholderContent(const AppModel& model);

signals:
    void manageModelsRequested();

private:
    void refresh();
    void placeholderButtonClicked();

    AppModel& model_;
    QLabel* title_;
    Spinner* spinner_;
    QLabel* queued_;
    QToolButton* copy_;
    QLabel* note_;
    QStackedWidget* stack_;
    PanePlaceholder* placeholder_;
    FollowingTextView* text_;
};
