#pragma once

#include <QString>

// Paths of the committed test data in tests/fixtures.
namespace Fixtures {

inline QString path(const QString& relative)
{
    return QStringLiteral(ORVANE_FIXTURES_DIR "/") + relative;
}

} // namespace Fixtures
