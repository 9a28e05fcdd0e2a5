#pragma once

#include "core/support/DescribedError.h"

#include <QString>

// A clip list line that is not a file name, a tab and a reference.
class BenchmarkParseError : public DescribedError {
public:
    enum class Case { malformedLine };

    static BenchmarkParseError malformedLine(int lineNumber, const QString& line);

    Case errorCase() const { return Case::malformedLine; }
    int lineNumber() const { return lineNumber_; }
    const QString& line() const { return line_; }

private:
    BenchmarkParseError(int lineNumber, QString line);

    int lineNumber_;
    QString line_;
};
