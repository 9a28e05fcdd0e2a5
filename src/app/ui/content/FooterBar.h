/*
 * Declares the footer's widget, whose four buttons are built by makeButton in the constructor's
 * initialiser list and exposed through accessors.
 */
#pragma once

#include <QWidget>

class AppModel;
class QToolButton;

// The transcript's actions along the bottom of the window (Copy, Clear, Save) and About.
class FooterBar : public QWidget {
    Q_OBJECT
public:
    explicit FooterBar(AppModel& model, QWidget* parent = nullptr);

    QToolButton* copyButton() const { return copy_; }
    QToolButton* clearButton() const { return clear_; }
    QToolButton* saveButton() const { return save_; }
    QToolButton* aboutButton() const { return about_; }

signals:
    void aboutClicked();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    // This runs from the initialiser list before the constructor body, and it parents each button
    // to this bar.
    QToolButton* makeButton(const QString& title, const QString& symbol);
    void refresh();

    // Declaration order matters here, because model_ and then the buttons are initialised in this
    // order.
    AppModel& model_;
    QToolButton* copy_;
    QToolButton* clear_;
    QToolButton* save_;
    QToolButton* about_;
};
