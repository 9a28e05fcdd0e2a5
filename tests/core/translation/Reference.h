/*
 * Reads the fixture models' expected results from reference.json and turns JSON arrays into token
 * id vectors.
 */
#pragma once

#include "support/Fixtures.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <vector>

// The expected results of the fixture models.
inline QJsonObject translationReference()
{
    QFile file(Fixtures::path(QStringLiteral("translation/reference.json")));
    file.open(QIODevice::ReadOnly);
    return QJsonDocument::fromJson(file.readAll()).object();
}

inline std::vector<int> idsOf(const QJsonValue& value)
{
    std::vector<int> ids;
    // A non-numeric entry becomes 0 through toInt.
    for (const QJsonValue& id : value.toArray()) ids.push_back(id.toInt());
    return ids;
}
