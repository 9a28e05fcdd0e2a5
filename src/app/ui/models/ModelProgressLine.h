#pragma once

#include "app/ui/widgets/TextStyle.h"

#include <QWidget>

class QLabel;
class QProgressBar;

// A download's progress: a thin bar and the whole percentage, right-aligned in a fixed slot so
// the bar does not jump as the digits change; beneath, the bytes, rate and time left when known.
class ModelProgressLine : public QWidget {
    Q_OBJECT
public:
    ModelProgressLine(TextStyle::Style percentStyle, int percentWidth, QWidget* parent = nullptr);

    void setFraction(double fraction);
    QString percentText() const;
    void setDetail(const QString& detail);
    QString detailText() const;

    // f × 100 cut to a whole number: 0.999 is "99%", so 100% means done.
    static QString percent(double fraction);

private:
    QProgressBar* bar_;
    QLabel* percent_;
    QLabel* detail_;
};
