#pragma once

#include <QString>

#include <ostream>

// Lets gtest show QStrings (and lists of them) as text in failure messages.
inline void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}
