#pragma once

#include "core/benchmark/BenchmarkClip.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QTextStream>
#include <optional>

// The scoring half of `bench`, shared by every way of producing hypotheses.
namespace BenchReport {

// Reads and parses a clip list; on failure prints why on `err` and returns none.
std::optional<QList<BenchmarkClip>> readClips(const QString& path, QTextStream& err);

// Prints "file<TAB>hypothesis" for every clip, then the summary line. `hypotheses` holds one
// text per clip, in the same order.
void print(const QList<BenchmarkClip>& clips, const QStringList& hypotheses, QTextStream& out);

} // namespace BenchReport
