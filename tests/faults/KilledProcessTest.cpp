#include "support/BlockingWait.h"
#include "support/FixtureModels.h"
#include "support/LoopbackHttpServer.h"
#include "support/QtPrinting.h"
#include "support/ScopedEnvironment.h"
#include "support/controller/ControllerHarness.h"

#include "core/session/SpeechEngine.h"
#include "inference/audio/AudioFileLoader.h"
#include "core/speech/ModelStore.h"
#include "core/support/AppPaths.h"
#include "core/transcript/TranscriptStore.h"
#include "core/translation/MarianTranslator.h"
#include "support/TestFiles.h"

#include <QCoroFuture>
#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <csignal>
#include <functional>

// Each test kills a real process in the middle of writing the user's data, then starts the
// controller again in the same home, as the next launch would, and checks that what was there
// before is still there, still works, and that nothing temporary is left.
namespace {

const QString revision = QStringLiteral("0123456789abcdef0123456789abcdef01234567");

class KilledProcessTest : public ::testing::Test {
protected:
    KilledProcessTest()
    {
        FixtureModels::serveSpeechModel(server);
    }

    // Runs the agent until one of its reports satisfies `when`, then kills it with SIGKILL.
    // Without `when`, lets it finish. Returns whether the moment came (or the run succeeded).
    bool runAgent(const QStringList& arguments,
                  std::function<bool(const QString& what, double value)> when = {})
    {
        QProcess agent;
        agent.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        agent.start(QStringLiteral(ORVANE_FAULT_AGENT), arguments);
        if (!agent.waitForStarted()) return false;
        while (agent.state() == QProcess::Running || agent.canReadLine()) {
            if (!agent.canReadLine() && !agent.waitForReadyRead(20000)) break;
            while (agent.canReadLine()) {
                const QStringList report = QString::fromUtf8(agent.readLine()).simplified().split(' ');
                if (when && when(report.value(0), report.value(1).toDouble())) {
                    ::kill(static_cast<pid_t>(agent.processId()), SIGKILL);
                    agent.waitForFinished();
                    return agent.exitStatus() == QProcess::CrashExit;
                }
            }
        }
        agent.waitForFinished();
        return !when && agent.exitStatus() == QProcess::NormalExit && agent.exitCode() == 0;
    }

    // The next launch: a controller in the same home, with the real speech-model store.
    std::unique_ptr<AppModel> restart()
    {
        AppModelServices services = harness.services();
        services.isEngineInstalled = ModelStore::isInstalled;
        services.makeEngine = ModelStore::makeEngine;
        return std::make_unique<AppModel>(std::move(services));
    }

    // Files and folders a killed write may leave: markers, atomic-write temporaries, install
    // and backup folders, download folders in the temporary folder.
    QStringList leftovers() const
    {
        QStringList found;
        const QRegularExpression temporaryName(QStringLiteral(
            "(^.+\\.[A-Za-z0-9]{6}$)|(^\\.orvane-downloading$)|(^\\.install-)|(^\\.backup-)"));
        QDirIterator it(harness.home.path(), QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            it.next();
            if (temporaryName.match(it.fileName()).hasMatch()) found << it.filePath();
        }
        for (const QString& name : QDir(temporary.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot))
            found << temporary.filePath(name);
        return found;
    }

    QString transcribeWithInstalledModel(const QString& clip)
    {
        std::shared_ptr<SpeechEngine> engine = ModelStore::makeEngine(EngineID::whisperTurbo);
        const auto task = [&]() -> QCoro::Task<QString> {
            QFuture<void> loading = engine->load({});
            co_await loading;
            QFuture<EngineOutput> transcribing = engine->transcribe(
                AudioFileLoader::load(QFile::encodeName(clip).toStdString()), LanguageChoice::english);
            const EngineOutput output = co_await transcribing;
            co_return output.text;
        };
        return TestSupport::blockingWait(task());
    }

    ControllerHarness harness;
    QTemporaryDir temporary;
    LoopbackHttpServer server;
    const ScopedEnvironment temporaryFolder{"TMPDIR", QFile::encodeName(temporary.path())};
    const ScopedEnvironment modelHost{"ORVANE_MODEL_HOST", server.baseUrl().toUtf8()};
    const ScopedEnvironment marianCatalog{"ORVANE_MARIAN_CATALOG",
                                          QFile::encodeName(harness.home.path() + "/catalog.json")};
    const ScopedEnvironment speechCatalog{"ORVANE_SPEECH_CATALOG"};
};

TEST_F(KilledProcessTest, SpeechModelDownload)
{
    const auto midDownload = [](const QString& what, double value) {
        return what == QLatin1String("progress") && value > 0.2 && value < 0.9;
    };
    server.throttle(FixtureModels::speechModelWeightsPath(), 32 * 1024, 20);

    // A first download killed half-way: the next launch shows no model and keeps nothing of it.
    ASSERT_TRUE(runAgent({"speech-install"}, midDownload));
    EXPECT_FALSE(leftovers().isEmpty());
    auto model = restart();
    EXPECT_EQ(model->engineStates().at(EngineID::whisperTurbo).kind, ModelState::notInstalled);
    EXPECT_EQ(leftovers(), QStringList());
    EXPECT_TRUE(ModelStore::whisperModelFolders(AppPaths::whisperDirectory()).isEmpty());
    model.reset();

    // A complete install, then a second download of the same model killed half-way: the model
    // that was there is still installed and still transcribes.
    server.clearBehaviours();
    FixtureModels::serveSpeechModel(server);
    ASSERT_TRUE(runAgent({"speech-install"}));
    server.throttle(FixtureModels::speechModelWeightsPath(), 32 * 1024, 20);
    ASSERT_TRUE(runAgent({"speech-install"}, midDownload));
    model = restart();
    EXPECT_EQ(model->engineStates().at(EngineID::whisperTurbo).kind, ModelState::installed);
    EXPECT_EQ(leftovers(), QStringList());
    EXPECT_EQ(transcribeWithInstalledModel(Fixtures::path("audio/en-digits-1.wav")),
              QStringLiteral("three seven one"));
}

TEST_F(KilledProcessTest, TranslationArchiveInstall)
{
    // The direction is installed; a new install of it is killed while downloading.
    const QString installed = AppPaths::marianDirectory() + "/en-es";
    ASSERT_TRUE(FixtureModels::installTranslationDirection("en-es", AppPaths::marianDirectory()));
    const QByteArray archive = TestFiles::read(Fixtures::path("translation-archives/archives/en-es/model.zip"));
    const QString url = "/test/en-es/resolve/" + revision + "/model.zip";
    server.setBody(url, archive);
    server.throttle(url, 16 * 1024, 30);
    const QJsonObject entry{
        {"direction", "en-es"}, {"repo", "test/en-es"}, {"revision", revision},
        {"sha256", TestFiles::sha256(archive)},
        {"byteSize", archive.size()}, {"license", "Apache-2.0"}, {"pairTitle", "English → Spanish"}};
    QFile catalog(harness.home.path() + "/catalog.json");
    ASSERT_TRUE(catalog.open(QIODevice::WriteOnly));
    catalog.write(QJsonDocument(QJsonObject{{"host", server.baseUrl()}, {"models", QJsonArray{entry}}}).toJson());
    catalog.close();

    ASSERT_TRUE(runAgent({"translation-install", "en-es"}, [](const QString& what, double value) {
        return what == QLatin1String("progress") && value > 0.2 && value < 0.8;
    }));
    EXPECT_FALSE(leftovers().isEmpty());

    auto model = restart();
    EXPECT_EQ(leftovers(), QStringList());
    EXPECT_EQ(model->marianModelStates().at(MarianDirection::enToEs).kind, ModelState::installed);
    MarianTranslator translator(AppPaths::marianDirectory(), 128);
    EXPECT_EQ(TestSupport::blockingWait(translator.translate(
                  "three seven.", TranslationLanguage::english, TranslationLanguage::spanish)),
              QStringLiteral("tres siete."));
}

TEST_F(KilledProcessTest, TranscriptSave)
{
    TranscriptSnapshot before;
    before.rawSegments = {"the transcript before"};
    before.transcript = "the transcript before";
    ASSERT_EQ(TranscriptStore::save(before, AppPaths::transcriptFile()), TranscriptStore::SaveResult::saved);

    // Large documents written back to back, killed after a few.
    int lastSaved = 0;
    ASSERT_TRUE(runAgent({"transcript-save", "90000"}, [&](const QString& what, double value) {
        if (what == QLatin1String("saved")) lastSaved = int(value);
        return lastSaved >= 4;
    }));

    auto model = restart();
    EXPECT_EQ(leftovers(), QStringList());
    // Whatever the moment, the document is one of the complete ones, never a broken one.
    const auto stored = TranscriptStore::load(AppPaths::transcriptFile());
    ASSERT_TRUE(stored);
    ASSERT_EQ(stored->rawSegments.size(), 2);
    EXPECT_GE(stored->rawSegments.first().section(' ', 1).toInt(), lastSaved);
    EXPECT_EQ(model->rawSegments(), stored->rawSegments);
    EXPECT_EQ(model->transcript(), stored->transcript);
}

} // namespace
