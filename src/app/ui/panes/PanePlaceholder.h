#pragma once

#include "app/ui/panes/PlaceholderContent.h"

#include <QWidget>

class QLabel;
class QProgressBar;
class QPushButton;
class SymbolLabel;

// The centred explanation an empty pane shows: a symbol or a progress bar, a title, a detail
// and at most one button.
class PanePlaceholder : public QWidget {
    Q_OBJECT
public:
    explicit PanePlaceholder(QWidget* parent = nullptr);

    void setContent(const PlaceholderContent& content);
    const PlaceholderContent& content() const { return content_; }

signals:
    void buttonClicked();

private:
    PlaceholderContent content_;
    SymbolLabel* symbol_;
    QProgressBar* bar_;
    QWidget* busyRow_;
    QLabel* busyTitle_;
    QLabel* title_;
    QLabel* detail_;
    QPushButton* button_;
};
