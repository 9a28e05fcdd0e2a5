#pragma once

#include "app/ui/panes/PlaceholderContent.h"

#include <QWidget>

class AppModel;
class FindBar;
class FollowingTextView;
class PaneFrame;
class PanePlaceholder;
class QStackedWidget;
class TranslationMenu;

// The transcript: its title bar with the translation menu, then the text, or an explanation
// while there is none.
class TranscriptPane : public QWidget {
    Q_OBJECT
public:
    explicit TranscriptPane(AppModel& model, QWidget* parent = nullptr);

    FollowingTextView* textView() const { return text_; }
    PanePlaceholder* placeholder() const { return placeholder_; }
    TranslationMenu* translationMenu() const { return menu_; }
    FindBar* findBar() const { return find_; }

    static PlaceholderContent placeholderContent(const AppModel& model);

signals:
    void manageModelsRequested();

private:
    static QString detailText(const AppModel& model);
    void refresh();

    AppModel& model_;
    TranslationMenu* menu_;
    QStackedWidget* stack_;
    PanePlaceholder* placeholder_;
    FollowingTextView* text_;
    FindBar* find_;
};
