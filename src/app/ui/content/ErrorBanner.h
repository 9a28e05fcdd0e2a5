#pragma once

#include <QWidget>

class QLabel;
class QToolButton;

// The one error the controller reports, with a button that dismisses it.
class ErrorBanner : public QWidget {
    Q_OBJECT
public:
    explicit ErrorBanner(QWidget* parent = nullptr);

    void setMessage(const QString& message);
    QLabel* message() const { return message_; }
    QToolButton* closeButton() const { return close_; }

signals:
    void closeClicked();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QLabel* message_;
    QToolButton* close_;
};
