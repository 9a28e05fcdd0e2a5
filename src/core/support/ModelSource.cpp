/*
 * Parses a catalog entry into a ModelSource and refuses any entry that is neither a full commit
 * nor a pull-request ref with a commit prefix. It also checks commits the host reports against it.
 * matches compiles its pattern on each call, and fail throws std::runtime_error with the repo
 * prefixed.
 */
#include "core/support/ModelSource.h"

#include <QJsonArray>
#include <QRegularExpression>

#include <stdexcept>

namespace {

bool matches(const char* pattern, const QString& text)
{
    return QRegularExpression(QString::fromLatin1(pattern)).match(text).hasMatch();
}

[[noreturn]] void fail(const QString& repo, const char* what)
{
    throw std::runtime_error(repo.toStdString() + ": " + what);
}

} // namespace

QString ModelSource::urlRevision() const
{
    // Without a pinned commit, the ref goes into the address with its slashes encoded, so
    // refs/pr/12 becomes refs%2Fpr%2F12, one path segment.
    return revision.isEmpty() ? QString(ref).replace(u'/', QStringLiteral("%2F")) : revision;
}

bool ModelSource::accepts(const QString& commit) const
{
    if (!matches("^[0-9a-f]{40}$", commit)) return false;
    // The reported id must be 40 lower-case hex digits. When pinned it must equal revision;
    // otherwise it must start with the prefix, so prefix abc1234 accepts any full id beginning
    // abc1234.
    return revision.isEmpty() ? commit.startsWith(commitPrefix) : commit == revision;
}

ModelSource ModelSource::fromJson(const QJsonObject& object)
{
    ModelSource source;
    source.repo = object.value(QLatin1String("repo")).toString();
    source.revision = object.value(QLatin1String("revision")).toString().toLower();
    source.ref = object.value(QLatin1String("ref")).toString();
    source.commitPrefix = object.value(QLatin1String("commitPrefix")).toString().toLower();
    if (!matches("^[A-Za-z0-9._-]+/[A-Za-z0-9._-]+$", source.repo)) fail(source.repo, "bad repository");
    if (!source.revision.isEmpty()) {
        if (!matches("^[0-9a-f]{40}$", source.revision))
            fail(source.repo, "\"revision\" must be a full commit id");
    } else if (!matches("^refs/pr/[0-9]+$", source.ref) || !matches("^[0-9a-f]{7,39}$", source.commitPrefix)) {
        fail(source.repo, "needs a commit id, or a pull-request ref with \"commitPrefix\"");
    }
    for (const QJsonValue& value : object.value(QLatin1String("files")).toArray()) {
        const QJsonObject file = value.toObject();
        const ModelSourceFile entry{file.value(QLatin1String("path")).toString(),
                                    file.value(QLatin1String("sha256")).toString().toLower()};
        // The pattern allows no slash and no leading dot, so every file lands directly inside the
        // model folder.
        if (!matches("^[A-Za-z0-9_][A-Za-z0-9._-]*$", entry.path)) fail(source.repo, "bad file path");
        if (!entry.sha256.isEmpty() && !matches("^[0-9a-f]{64}$", entry.sha256))
            fail(source.repo, "\"sha256\" must be 64 hexadecimal digits");
        source.files.append(entry);
    }
    if (source.files.isEmpty()) fail(source.repo, "\"files\" must list the files to fetch");
    return source;
}
