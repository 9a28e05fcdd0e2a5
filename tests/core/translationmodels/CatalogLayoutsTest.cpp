#include "support/ScopedEnvironment.h"
#include "core/support/DownloadError.h"
#include "core/translation/MarianConfig.h"
#include "core/translation/MarianTranslator.h"
#include "core/translationmodels/MarianModelCatalog.h"
#include "core/translationmodels/MarianModelInstaller.h"
#include "support/BlockingWait.h"
#include "support/Fixtures.h"
#include "support/HubServer.h"
#include "support/TestFiles.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <gtest/gtest.h>

// Every direction of the built-in catalog, served with fixture weights exactly as the catalog
// lays it out (its repository, revision or pull-request ref, file list and language tokens),
// installs through a dropped connection, refuses wrong bytes and a wrong commit while the
// installed model keeps translating, and translates.
namespace {

// The fixture files standing in for a direction's upstream ones, and what a sentence becomes.
struct Stand {
    QString folder;          // fixture folder giving weights, vocabulary and spm files
    QString input;
    QString expected;        // empty: any non-empty translation
    QString renamedPiece;    // a vocabulary piece that becomes the catalog's prefix token
};

Stand standFor(const QString& direction, const QString& weightsFile)
{
    const bool torch = weightsFile == QLatin1String("pytorch_model.bin");
    const auto fixture = [&](const QString& name) {
        return Fixtures::path((torch ? QStringLiteral("torch/") : QStringLiteral("translation/")) + name);
    };
    if (direction == QLatin1String("en-ko")) return {fixture("en-ko"), "three seven.", "삼 칠.", {}};
    if (direction == QLatin1String("en-it") || direction == QLatin1String("en-ja"))
        return {fixture(direction), "three seven.",
                direction == QLatin1String("en-it") ? QStringLiteral("tre sette.") : QStringLiteral("三七。"), {}};
    if (direction == QLatin1String("roa-en")) return {fixture("roa-en"), "tres siete.", "three seven.", {}};
    // No fixture of its own: the en-es weights under this direction's name.
    Stand stand{fixture("en-es"), "three seven.", "tres siete.", {}};
    if (direction == QLatin1String("en-pt") || direction == QLatin1String("en-zh")) {
        // The model never learnt the prefix, so only a translation is expected.
        stand.expected.clear();
        stand.renamedPiece = QStringLiteral("C");
    }
    return stand;
}

class CatalogLayoutsTest : public ::testing::TestWithParam<int> {
protected:
    void SetUp() override
    {
        const QList<MarianModelArtifact> catalog = MarianModelCatalog::models();
        ASSERT_LT(GetParam(), catalog.size());
        entry = catalog[GetParam()];
        ASSERT_TRUE(entry->source);
        source = *entry->source;
        // The host is asked for the pinned commit, or for the pull-request ref where only that is known.
        served = source.revision.isEmpty() ? source.ref : source.revision;
        commit = source.revision.isEmpty() ? source.commitPrefix + QString(40 - source.commitPrefix.size(), u'a')
                                           : source.revision;
        for (const ModelSourceFile& file : source.files) {
            if (file.path.endsWith(QLatin1String(".bin")) || file.path.endsWith(QLatin1String(".safetensors")))
                weights = file.path;
        }
        ASSERT_FALSE(weights.isEmpty());
        stand = standFor(entry->direction.rawValue(), weights);
        layOut();
        server.publishFolder(source.repo, served, commit, upstream.path(), {weights});
        writeCatalog();
    }

    // The catalog's files, filled from the fixture; files a fixture has no counterpart for
    // (generation and tokenizer settings) are served as the small JSON documents they are.
    void layOut()
    {
        for (const ModelSourceFile& file : source.files) {
            QByteArray bytes;
            if (file.path == QLatin1String("sentencepiece.bpe.model"))
                bytes = TestFiles::read(stand.folder + QStringLiteral("/source.spm"));
            else if (QFileInfo::exists(stand.folder + u'/' + file.path))
                bytes = TestFiles::read(stand.folder + u'/' + file.path);
            else
                bytes = "{}\n";
            if (file.path == QLatin1String("vocab.json") && !stand.renamedPiece.isEmpty()) {
                QJsonObject vocabulary = QJsonDocument::fromJson(bytes).object();
                const QJsonValue id = vocabulary.take(stand.renamedPiece);
                ASSERT_TRUE(id.isDouble());
                ASSERT_TRUE(entry->languageTokens.sourcePrefix);
                vocabulary.insert(entry->languageTokens.sourcePrefix->token, id);
                prefixId = id.toInt();
                bytes = QJsonDocument(vocabulary).toJson();
            }
            QFile out(upstream.filePath(file.path));
            ASSERT_TRUE(out.open(QIODevice::WriteOnly));
            out.write(bytes);
        }
    }

    // The built-in entry as it stands, on the loopback host; where it pins the weights' SHA-256,
    // the fixture's takes its place, so both the pinned and the host-declared paths run.
    void writeCatalog()
    {
        QFile builtIn(QStringLiteral(":/translationmodels/MarianCatalog.json"));
        ASSERT_TRUE(builtIn.open(QIODevice::ReadOnly));
        const QJsonObject document = QJsonDocument::fromJson(builtIn.readAll()).object();
        QJsonObject model = document[QStringLiteral("models")].toArray()[GetParam()].toObject();
        ASSERT_EQ(model[QStringLiteral("direction")].toString(), entry->direction.rawValue());
        QJsonArray files = model[QStringLiteral("files")].toArray();
        for (qsizetype i = 0; i < files.size(); ++i) {
            QJsonObject file = files[i].toObject();
            if (file.contains(QStringLiteral("sha256"))) {
                file[QStringLiteral("sha256")] = TestFiles::sha256(TestFiles::read(upstream.filePath(file[QStringLiteral("path")].toString())));
                pinned = true;
            }
            files[i] = file;
        }
        model[QStringLiteral("files")] = files;
        // M2M100's tokens follow its vocabulary at the places the tiny fixture gave them.
        if (model.contains(QStringLiteral("forcedFirst"))) {
            const MarianConfig fixture = MarianConfig::load(stand.folder + QStringLiteral("/marian-config.json"));
            const int entries = int(QJsonDocument::fromJson(TestFiles::read(upstream.filePath(QStringLiteral("vocab.json")))).object().size());
            for (const auto& [key, id] : {std::pair{QStringLiteral("sourcePrefix"), fixture.sourcePrefixTokenId},
                                          std::pair{QStringLiteral("forcedFirst"), fixture.forcedFirstTokenId}}) {
                ASSERT_TRUE(id);
                QJsonObject token = model[key].toObject();
                token[QStringLiteral("afterVocabulary")] = *id - entries;
                model[key] = token;
            }
        }
        QFile out(catalogPath);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(QJsonDocument(QJsonObject{{"host", server.baseUrl()}, {"models", QJsonArray{model}}}).toJson());
    }

    QString root() const { return home.filePath(QStringLiteral("models/Marian")); }

    std::exception_ptr install()
    {
        try {
            const auto artifact = MarianModelCatalog::artifact(entry->direction);
            if (!artifact) throw std::runtime_error("the catalog override lost the direction");
            TestSupport::blockingWait(MarianModelInstaller::install(*artifact, root(), [](double) {}));
        } catch (...) {
            return std::current_exception();
        }
        return nullptr;
    }

    void expectTranslating()
    {
        MarianTranslator translator(root(), 128);
        const QString text = TestSupport::blockingWait(
            translator.translate(stand.input, entry->direction.source(), entry->direction.target()));
        if (stand.expected.isEmpty())
            EXPECT_FALSE(text.trimmed().isEmpty());
        else
            EXPECT_EQ(text, stand.expected);
    }

    std::optional<MarianModelArtifact> entry;
    ModelSource source;
    QString served;
    QString commit;
    QString weights;
    Stand stand;
    bool pinned = false;
    std::optional<int> prefixId;
    QTemporaryDir upstream;
    QTemporaryDir home;
    HubServer server;
    QString catalogPath = home.filePath(QStringLiteral("catalog.json"));
    ScopedEnvironment catalog{"ORVANE_MARIAN_CATALOG", QFile::encodeName(catalogPath)};
};

} // namespace

TEST_P(CatalogLayoutsTest, InstallsResumesRefusesAndTranslates)
{
    SCOPED_TRACE(entry->direction.rawValue().toStdString() + " from " + source.repo.toStdString() + " ("
                 + weights.toStdString() + (pinned ? ", pinned SHA-256)" : ", host-declared SHA-256)"));
    const QString bodyPath = server.bodyPath(source.repo, served, weights);
    const qint64 size = QFileInfo(upstream.filePath(weights)).size();
    server.cdn.dropAfter(bodyPath, size / 2);
    if (const std::exception_ptr error = install()) {
        try {
            std::rethrow_exception(error);
        } catch (const std::exception& e) {
            FAIL() << "not installed through a dropped connection: " << e.what();
        }
    }
    EXPECT_GE(server.cdn.rangeHeaders(bodyPath).size(), 2);
    expectTranslating();
    const MarianConfig derived = MarianConfig::load(root() + u'/' + entry->direction.rawValue() + QStringLiteral("/marian-config.json"));
    if (prefixId) {
        EXPECT_EQ(derived.sourcePrefixTokenId, prefixId);
    }

    QByteArray flipped = TestFiles::read(upstream.filePath(weights));
    flipped[flipped.size() / 2] = char(flipped[flipped.size() / 2] ^ 0x01);
    for (const bool wrongCommit : {false, true}) {
        server.cdn.clearBehaviours();
        server.publishFolder(source.repo, served, commit, upstream.path(), {weights});
        if (wrongCommit)
            server.reportCommit(source.repo, served, weights, QString(40, u'c'));
        else
            server.tamper(source.repo, served, weights, flipped);
        const std::exception_ptr error = install();
        ASSERT_TRUE(error) << (wrongCommit ? "a wrong commit" : "wrong bytes") << " installed";
        try {
            std::rethrow_exception(error);
        } catch (const DownloadError& e) {
            EXPECT_EQ(e.errorCase(), wrongCommit ? DownloadError::Case::wrongCommit
                                                 : DownloadError::Case::checksumMismatch) << e.what();
        } catch (const std::exception& e) {
            ADD_FAILURE() << e.what();
        }
        expectTranslating();
    }
}

INSTANTIATE_TEST_SUITE_P(BuiltIn, CatalogLayoutsTest, ::testing::Range(0, int(MarianDirection::allCases().size())),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return MarianModelCatalog::models()[info.param].direction.rawValue().replace(u'-', u'_').toStdString();
                         });
