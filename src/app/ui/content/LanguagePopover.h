#pragma once

#include <QFrame>

class AppModel;
class QAbstractButton;
class QVBoxLayout;

// The spoken-language list that hangs below the header's language button: one row per
// language with the engine that would transcribe it, the current one checked.
class LanguagePopover : public QFrame {
    Q_OBJECT
public:
    LanguagePopover(AppModel& model, QWidget* parent = nullptr);

    // Shows the popover below the anchor, refreshing the engines' states first.
    void popUp(QWidget* anchor);
    QList<QAbstractButton*> rows() const { return rows_; }

signals:
    void closed();

protected:
    void hideEvent(QHideEvent* event) override;

private:
    void rebuild();

    AppModel& model_;
    QVBoxLayout* rowsLayout_;
    QList<QAbstractButton*> rows_;
};
