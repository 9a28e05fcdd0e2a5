#pragma once

#include <QWidget>

class QLabel;
class QProgressBar;

// A determinate bar of a fixed width followed by the whole percentage ("42%") in a
// right-aligned slot, so the row does not jitter as the digits change.
class PercentProgress : public QWidget {
    Q_OBJECT
public:
    PercentProgress(int barWidth, int slotWidth, double textSize, QWidget* parent = nullptr);

    void setFraction(double fraction);
    QString percentText() const;

    // The whole part of fraction x 100 followed by "%"; 0.426 gives "42%".
    static QString format(double fraction);

private:
    QProgressBar* bar_;
    QLabel* percent_;
};
