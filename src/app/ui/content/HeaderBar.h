#pragma once

#include <QWidget>

class AppModel;
struct ModelState;
class CapsuleButton;
class QLabel;
class StatusDot;

// The window's top bar: the application's name and, on the right, the spoken-language button
// and the speech-model button (both disabled while listening).
class HeaderBar : public QWidget {
    Q_OBJECT
public:
    explicit HeaderBar(AppModel& model, QWidget* parent = nullptr);

    CapsuleButton* languageButton() const { return languageButton_; }
    CapsuleButton* modelButton() const { return modelButton_; }
    QLabel* languageTitle() const { return languageTitle_; }
    QLabel* engineTitle() const { return engineTitle_; }
    StatusDot* engineDot() const { return engineDot_; }

    // The dot colour for a speech engine state.
    static QColor engineStateColor(const ModelState& state, const QPalette& palette);

signals:
    void languageButtonClicked();
    void modelButtonClicked();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void refresh();

    AppModel& model_;
    CapsuleButton* languageButton_;
    QLabel* languageTitle_;
    CapsuleButton* modelButton_;
    StatusDot* engineDot_;
    QLabel* engineTitle_;
};
