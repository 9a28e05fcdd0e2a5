/*
 * Reads the model catalog JSON into MarianModelArtifact values. The source is the file named by
 * ORVANE_MARIAN_CATALOG, or else the one compiled into a Qt resource. parse checks every entry and
 * throws std::runtime_error naming the entry index and the problem. load falls back to the
 * built-in list when the override cannot be read or parsed. Each public query calls models(),
 * which registers the resource once and then parses the catalog again on every call before
 * searching, summing or grouping. host prefers ORVANE_MODEL_HOST over the catalog's own host
 * field, and either way ends with a slash.
 */
#include "core/translationmodels/MarianModelCatalog.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QtDebug>

#include <algorithm>
#include <stdexcept>

namespace {

const char* const builtInPath = ":/translationmodels/MarianCatalog.json";

QString requiredString(const QJsonObject& object, const char* key, int index)
{
    const QJsonValue value = object.value(QLatin1String(key));
    // Absent keys and non-string values both fail; an empty string passes here.
    if (!value.isString())
        throw std::runtime_error("model " + std::to_string(index) + ": \"" + key
                                 + "\" must be a string");
    return value.toString();
}

QByteArray readCatalog(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error("cannot read " + path.toStdString() + ": "
                                 + file.errorString().toStdString());
    return file.readAll();
}

QByteArray builtInCatalog()
{
    return readCatalog(QString::fromLatin1(builtInPath));
}

// The override when it is set and valid, otherwise the built-in list.
QList<MarianModelArtifact> load(QString* host)
{
    const QString overridePath = qEnvironmentVariable("ORVANE_MARIAN_CATALOG");
    if (!overridePath.isEmpty()) {
        // Read and parse errors in the override are only logged, and the built-in list is used
        // instead.
        try {
            return MarianModelCatalog::parse(readCatalog(overridePath), host);
        } catch (const std::exception& error) {
            qWarning("ORVANE_MARIAN_CATALOG ignored: %s", error.what());
        }
    }
    // Failures of the built-in list are not caught and reach the caller of models() or host().
    return MarianModelCatalog::parse(builtInCatalog(), host);
}

} // namespace

static void initCatalogResource()
{
    // The resource lives in a static library, so it has to be registered by hand, once.
    static const bool registered = [] {
        Q_INIT_RESOURCE(MarianCatalog);
        return true;
    }();
    // Q_UNUSED keeps the once-only flag from drawing an unused-variable warning.
    Q_UNUSED(registered);
}

namespace MarianModelCatalog {

QList<MarianModelArtifact> parse(const QByteArray& json, QString* host)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    // Only syntax errors stop here. A top-level array parses, but object() then yields an empty
    // object, which the next check rejects.
    if (error.error != QJsonParseError::NoError)
        throw std::runtime_error("not JSON: " + error.errorString().toStdString());
    const QJsonObject root = document.object();
    if (!root.value(QLatin1String("host")).isString() || !root.value(QLatin1String("models")).isArray())
        throw std::runtime_error("expected an object with \"host\" and \"models\"");

    // Accepts either an empty string or exactly 64 hex digits, so upstream entries, which carry no
    // digest, pass.
    static const QRegularExpression digestForm(QStringLiteral("^([0-9A-Fa-f]{64})?$"));
    QList<MarianModelArtifact> artifacts;
    int index = 0;
    // index numbers the entries in messages. An entry that is not an object turns into an empty
    // object and fails on its direction string.
    for (const QJsonValue& value : root.value(QLatin1String("models")).toArray()) {
        const QJsonObject object = value.toObject();
        const std::optional<MarianDirection> direction =
            MarianDirection::fromRawValue(requiredString(object, "direction", index));
        if (!direction)
            throw std::runtime_error("model " + std::to_string(index) + ": unknown direction");
        const QJsonValue size = object.value(QLatin1String("byteSize"));
        // The value must be a non-negative whole number. For 2.5, toInteger yields 0, which
        // differs from 2.5, so it is refused; a value beyond qint64 is refused the same way.
        if (!size.isDouble() || size.toDouble() < 0 || size.toDouble() != double(size.toInteger()))
            throw std::runtime_error("model " + std::to_string(index)
                                     + ": \"byteSize\" must be a whole number");
        // Upstream files list what to fetch; a mirror's archive has a digest instead.
        const bool upstream = object.contains(QLatin1String("files"));
        // Revision and digest are required only for mirror archives. Upstream entries start with
        // both empty and take their revision from the source below.
        MarianModelArtifact artifact{*direction,
                                     requiredString(object, "repo", index),
                                     upstream ? QString() : requiredString(object, "revision", index),
                                     upstream ? QString() : requiredString(object, "sha256", index),
                                     size.toInteger(),
                                     requiredString(object, "license", index),
                                     requiredString(object, "pairTitle", index),
                                     std::nullopt,
                                     {}};
        if (upstream) {
            try {
                artifact.source = ModelSource::fromJson(object);
            } catch (const std::exception& error) {
                // The index is put in front of ModelSource's own message, so every error reads
                // "model N: ...".
                throw std::runtime_error("model " + std::to_string(index) + ": " + error.what());
            }
            artifact.revision = artifact.source->revision;
            // A missing sourcePrefix or forcedFirst key gives nullopt, so derivation then uses no
            // language token on that side.
            artifact.languageTokens = {
                MarianConfigDerivation::LanguageToken::fromJson(object.value(QLatin1String("sourcePrefix"))),
                MarianConfigDerivation::LanguageToken::fromJson(object.value(QLatin1String("forcedFirst")))};
        }
        // The revision is allowed beyond a commit id (a branch on a mirror), never a path.
        if (artifact.revision.contains(u'/') || artifact.repo.isEmpty())
            throw std::runtime_error("model " + std::to_string(index) + ": bad repository or revision");
        if (!digestForm.match(artifact.sha256).hasMatch())
            throw std::runtime_error("model " + std::to_string(index)
                                     + ": \"sha256\" must be 64 hexadecimal digits");
        artifacts.append(artifact);
        ++index;
    }
    // The host is written only after every entry has passed, so a throwing parse leaves *host
    // untouched.
    if (host) {
        *host = root.value(QLatin1String("host")).toString();
        if (!host->endsWith(u'/')) *host += u'/';
    }
    return artifacts;
}

QList<MarianModelArtifact> models()
{
    initCatalogResource();
    return load(nullptr);
}

std::optional<MarianModelArtifact> artifact(MarianDirection direction)
{
    // Each call parses the catalog again; when directions repeat, the first entry wins.
    for (const MarianModelArtifact& artifact : models()) {
        if (artifact.direction == direction) return artifact;
    }
    return std::nullopt;
}

qint64 totalByteSize()
{
    qint64 total = 0;
    // For upstream entries, byteSize is the approximate total of their files, so this sum is
    // approximate too.
    for (const MarianModelArtifact& artifact : models()) total += artifact.byteSize;
    return total;
}

QList<MarianLanguageGroup> groupedByTargetLanguage()
{
    QList<MarianLanguageGroup> groups;
    for (const MarianModelArtifact& artifact : models()) {
        const TranslationLanguage target = artifact.direction.target();
        // A linear search; groups are created in catalog order before they are sorted.
        auto group = std::find_if(groups.begin(), groups.end(),
                                  [&](const auto& g) { return g.language == target; });
        if (group == groups.end()) groups.append({target, {artifact}});
        else group->models.append(artifact);
    }
    // QString's operator< compares by UTF-16 code unit, not by locale. The stable sort keeps
    // catalog order among equal names.
    std::stable_sort(groups.begin(), groups.end(), [](const auto& a, const auto& b) {
        return a.language.displayName() < b.language.displayName();
    });
    for (MarianLanguageGroup& group : groups) {
        std::stable_sort(group.models.begin(), group.models.end(), [](const auto& a, const auto& b) {
            return a.direction.source().displayName() < b.direction.source().displayName();
        });
    }
    return groups;
}

QString host()
{
    // The environment variable wins without reading the catalog. Otherwise load fills the value,
    // which parse has already given a trailing slash; the check below covers the variable's value.
    QString value = qEnvironmentVariable("ORVANE_MODEL_HOST");
    if (value.isEmpty()) {
        initCatalogResource();
        load(&value);
    }
    if (!value.endsWith(u'/')) value += u'/';
    return value;
}

} // namespace MarianModelCatalog
