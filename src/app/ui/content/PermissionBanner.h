#pragma once

#include <QWidget>

class QLabel;
class QPushButton;
class SymbolLabel;

// A banner about missing access to audio: what is wrong, how to fix it, and the buttons to
// open the sound settings and to try listening again.
class PermissionBanner : public QWidget {
    Q_OBJECT
public:
    PermissionBanner(const QString& symbol, QWidget* parent = nullptr);

    void setTexts(const QString& title, const QString& detail);
    void setOffersSettings(bool offers);

    QLabel* title() const { return title_; }
    QLabel* detail() const { return detail_; }
    QPushButton* settingsButton() const { return settings_; }
    QPushButton* retryButton() const { return retry_; }

signals:
    void openSettingsClicked();
    void retryClicked();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QLabel* title_;
    QLabel* detail_;
    QPushButton* settings_;
    QPushButton* retry_;
};
