/*
 * Builds the malformed-line error, whose message gives the line number and quotes the line; the
 * constructor is private, so malformedLine is the way to make one.
 */
#include "core/benchmark/BenchmarkParseError.h"

BenchmarkParseError::BenchmarkParseError(int lineNumber, QString line)
    : DescribedError(QStringLiteral("references.tsv line ") + QString::number(lineNumber)
                     + QStringLiteral(" is not \"file<TAB>reference\": ") + line)
    , lineNumber_(lineNumber)
    , line_(std::move(line))
{
}

BenchmarkParseError BenchmarkParseError::malformedLine(int lineNumber, const QString& line)
{
    return BenchmarkParseError(lineNumber, line);
}
