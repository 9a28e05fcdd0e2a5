/*
 * Installs the en-es direction end to end against a HubServer. The server serves a copy of the
 * fixture folder as a pinned repository commit, and a catalog override, named through an
 * environment variable, points at it. Each test calls install, which runs
 * MarianModelInstaller::install to completion and hands back any exception. The test then checks
 * the installed files, the derived marian-config.json, the manifest, the progress reports and a
 * real translation. The fixture's own marian-config.json is held back from the served copy, so the
 * installer has to derive it.
 */
#include "support/ScopedEnvironment.h"
#include "core/support/DownloadError.h"
#include "core/support/ModelManifest.h"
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

namespace {

const QString repo = QStringLiteral("Helsinki-NLP/opus-mt-en-es");
const QString commit = QStringLiteral("fdaddf76f50fcc1583ba42f95965862a7ab30f97");
const QString weights = QStringLiteral("model.safetensors");

// The en-es fixture served as its upstream repository: no marian-config.json (an install
// derives it), listed in a catalog override the way the built-in catalog lists it.
class MarianHubInstallTest : public ::testing::Test {
protected:
    void SetUp() override { serve(Fixtures::path(QStringLiteral("translation/en-es")), weights); }

    // Copies every fixture file except marian-config.json into upstream, publishes that folder at
    // the pinned commit, and writes a catalog listing exactly the copied files. A second call adds
    // to whatever upstream already holds.
    void serve(const QString& folder, const QString& weightsName)
    {
        fixture = folder;
        for (const QString& name : QDir(fixture).entryList(QDir::Files)) {
            if (name != QLatin1String("marian-config.json")) {
                ASSERT_TRUE(QFile::copy(fixture + u'/' + name, upstream.filePath(name)));
            }
        }
        server.publishFolder(repo, commit, commit, upstream.path(), {weightsName});
        QJsonArray files;
        for (const QString& name : QDir(upstream.path()).entryList(QDir::Files)) files.append(QJsonObject{{"path", name}});
        const QJsonObject model{{"direction", "en-es"}, {"repo", repo}, {"revision", commit},
                                {"files", files}, {"byteSize", 1000000}, {"license", "Apache-2.0"},
                                {"pairTitle", "English → Spanish"}};
        QFile file(catalogPath);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // The catalog's host is the server's own base URL, so every download goes to the local
        // server.
        file.write(QJsonDocument(QJsonObject{{"host", server.baseUrl()}, {"models", QJsonArray{model}}}).toJson());
    }

    // Models install under models/Marian inside the temporary home, one folder per direction.
    QString root() const { return home.filePath(QStringLiteral("models/Marian")); }
    QString installed() const { return root() + QStringLiteral("/en-es"); }

    // The error the install failed with, if any.
    std::exception_ptr install()
    {
        // Everything is caught so a test can assert that the install failed, rethrow the error to
        // inspect its type, or go on to check the earlier model. The EXPECTs inside still record
        // failures without stopping the test.
        try {
            const auto artifact = MarianModelCatalog::artifact(MarianDirection::enToEs);
            EXPECT_TRUE(artifact && artifact->source);
            // blockingWait runs the asynchronous install to completion, and each progress fraction
            // is recorded for the ordering checks.
            const QString folder = TestSupport::blockingWait(MarianModelInstaller::install(
                *artifact, root(), [this](double fraction) { progress.append(fraction); }));
            EXPECT_EQ(folder, installed());
        } catch (...) {
            return std::current_exception();
        }
        return nullptr;
    }

    void expectTheFixtureInstalledAndWorking()
    {
        // Every served file must arrive byte for byte as the fixture holds it.
        for (const QString& name : QDir(upstream.path()).entryList(QDir::Files))
            EXPECT_EQ(TestFiles::read(installed() + u'/' + name), TestFiles::read(fixture + u'/' + name)) << name.toStdString();
        // The derived settings are the ones the fixture was made with.
        EXPECT_EQ(MarianConfig::load(installed() + QStringLiteral("/marian-config.json")),
                  MarianConfig::load(fixture + QStringLiteral("/marian-config.json")));
        // Translating a short sentence through a translator over root shows that the installed
        // folder is usable, not merely present.
        MarianTranslator translator(root(), 128);
        EXPECT_EQ(TestSupport::blockingWait(translator.translate(
                      QStringLiteral("three seven."), TranslationLanguage::english, TranslationLanguage::spanish)),
                  QStringLiteral("tres siete."));
    }

    QString fixture;
    QTemporaryDir upstream;
    QTemporaryDir home;
    HubServer server;
    // Declared after home and before catalog, so the path exists when the environment variable is
    // set from it; members are built in declaration order.
    QString catalogPath = home.filePath(QStringLiteral("catalog.json"));
    // Points the catalog lookup at the override file for as long as the fixture lives.
    ScopedEnvironment catalog{"ORVANE_MARIAN_CATALOG", QFile::encodeName(catalogPath)};
    QList<double> progress;
};

} // namespace

TEST_F(MarianHubInstallTest, InstallsADirectionLaidOutAsUpstream)
{
    ASSERT_FALSE(install());
    expectTheFixtureInstalledAndWorking();
    // What was verified stays with the model.
    const std::optional<ModelManifest> manifest = ModelManifest::read(installed());
    ASSERT_TRUE(manifest);
    // The manifest records the commit and each file's SHA-256; here the weights' digest is checked
    // against one computed from the fixture.
    EXPECT_EQ(manifest->commit, commit);
    EXPECT_EQ(manifest->files.value(weights).sha256,
              TestFiles::sha256(TestFiles::read(fixture + u'/' + weights)));
    // Only en-es may remain in the root, hidden entries included, so no temporary download folder
    // is left behind.
    EXPECT_TRUE(QDir(root()).entryList(QDir::Hidden | QDir::Dirs | QDir::NoDotAndDotDot) == QStringList{"en-es"});
    ASSERT_FALSE(progress.isEmpty());
    // Progress never goes backwards and ends at exactly 1.0.
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
    EXPECT_EQ(progress.last(), 1.0);
}

TEST_F(MarianHubInstallTest, RefusedDownloadsKeepThePreviousModelWorking)
{
    ASSERT_FALSE(install());
    // Flips the lowest bit of byte 100, so the served weights differ by one bit from the digest
    // the install recorded.
    QByteArray flipped = TestFiles::read(fixture + u'/' + weights);
    flipped[100] = char(flipped[100] ^ 0x01);
    struct Case {
        const char* name;
        std::function<void()> arrange;
        DownloadError::Case expected;
    };
    // Each case changes one thing on the server: the weights' bytes, the commit it reports for the
    // weights, or the content of vocab.json. Each must fail with the listed DownloadError case.
    const std::vector<Case> cases{
        {"wrong bytes", [&] { server.tamper(repo, commit, weights, flipped); }, DownloadError::Case::checksumMismatch},
        {"wrong commit", [&] { server.reportCommit(repo, commit, weights, QString(40, u'c')); },
         DownloadError::Case::wrongCommit},
        {"changed small file", [&] { server.publish(repo, commit, commit, "vocab.json", "{}", false); },
         DownloadError::Case::checksumMismatch},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Republishing first undoes the previous case's change, so each case tests only its own.
        server.publishFolder(repo, commit, commit, upstream.path(), {weights});
        c.arrange();
        const std::exception_ptr error = install();
        ASSERT_TRUE(error) << "installed";
        try {
            std::rethrow_exception(error);
        } catch (const DownloadError& e) {
            EXPECT_EQ(e.errorCase(), c.expected) << e.what();
        } catch (const std::exception& e) {
            ADD_FAILURE() << e.what();
        }
        // After each refusal the earlier install must be untouched and must still translate.
        expectTheFixtureInstalledAndWorking();
    }
}

// A repository whose pinned commit holds only torch's checkpoint installs and translates as
// well: the weights are read by the restricted checkpoint reader.
TEST_F(MarianHubInstallTest, ARepositoryWithOnlyATorchCheckpointInstalls)
{
    QTemporaryDir fresh;
    // Swapping in an empty folder drops the safetensors copy left by SetUp, so the served
    // repository holds only the checkpoint.
    upstream.swap(fresh);
    serve(Fixtures::path(QStringLiteral("torch/en-es")), QStringLiteral("pytorch_model.bin"));
    ASSERT_FALSE(install());
    // The installed folder keeps the checkpoint's own name and gains no safetensors file.
    EXPECT_FALSE(QFileInfo::exists(installed() + QStringLiteral("/model.safetensors")));
    expectTheFixtureInstalledAndWorking();
}
