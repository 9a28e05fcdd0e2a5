/*
 * Tests how the controller manages translation models: direction states come from a catalog served
 * over loopback HTTP plus what is on disk, and downloads are started either by choosing a
 * translation target or from the models menu. A fixture publishes a catalog offering en-ja and
 * roa-en, points the catalog environment variable at it for its lifetime, and builds the model
 * only after each test has installed models, stored a transcript and written settings. Every
 * activity the model publishes is recorded so tests can check labels, progress order and the final
 * empty activity. The tests cover shared and cancelled downloads, failure banners, retry rules,
 * routing between the system engine and local models, the window's system install flow, and byte,
 * rate and time-left details from a hub-like host.
 */
#include "TranslationTestHome.h"
#include "core/translation/AppleTranslationAvailability.h"
#include "support/ScopedEnvironment.h"
#include "core/translation/MarianTranslator.h"
#include "core/translationmodels/MarianModelCatalog.h"
#include "support/BlockingWait.h"
#include "support/HubServer.h"
#include "support/controller/ControllerHarness.h"
#include "support/controller/FakeSystemTranslation.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using TranslationTestHome::archivePath;
using TranslationTestHome::installModels;
using TranslationTestHome::patience;
using TranslationTestHome::storeTranscript;

namespace {

// Catalog titles; the download labels are built from them, as in "Downloading Romance → English (1
// of 2)…".
const QString romanceTitle = QStringLiteral("Romance → English");
const QString japaneseTitle = QStringLiteral("English → Japanese");

// A controller whose catalog offers en-ja and roa-en from a loopback server.
class AppModelTranslationModelsTest : public ::testing::Test {
protected:
    // Members are built in declaration order: the harness's home and the server must exist before
    // the catalog below is published into that home with the server's address.
    ControllerHarness harness;
    LoopbackHttpServer server;
    // Held for the fixture's lifetime, so every model made by makeModel reads this catalog.
    ScopedEnvironment catalog{
        "ORVANE_MARIAN_CATALOG",
        TranslationTestHome::publishCatalog(harness.home.path(), &server,
                                            {{"en-ja", japaneseTitle}, {"roa-en", romanceTitle}})
            .toLocal8Bit()};
    // Kept by the fixture as well as handed to the model, so tests can read translationCount() and
    // prepared() afterwards.
    std::shared_ptr<FakeSystemTranslation> systemTranslation =
        std::make_shared<FakeSystemTranslation>();
    // Left empty until makeModel, so each test can set up disk and transcript state before the
    // controller reads it.
    std::unique_ptr<AppModel> model;
    // Every activity the controller published, in order.
    QList<std::optional<ModelActivity>> activities;

    // The model is reset explicitly so it is gone before the availability override is cleared;
    // members would otherwise be destroyed only after TearDown returns.
    void TearDown() override
    {
        model.reset();
        // The override is global, so clearing it keeps one test's setting out of the next.
        AppleTranslationAvailability::overrideForTesting(std::nullopt);
    }

    // Settings are written before construction because the controller takes its target and engine
    // from them; the Romanian test checks translationEngine() right after.
    void makeModel(TranslationTarget target, TranslationEngineID engine = TranslationEngineID::marian)
    {
        harness.settings->setValue("translationTarget", target.rawValue());
        harness.settings->setValue("translationEngine", engine.rawValue());
        AppModelServices services = harness.services();
        services.systemTranslation = systemTranslation;
        model = std::make_unique<AppModel>(std::move(services));
        // Connected after construction, so activities published while constructing are not
        // recorded; each change appends the current value, including nullopt when an activity
        // ends.
        QObject::connect(model.get(), &AppModel::translationActivityChanged, [this] {
            activities.append(model->translationActivity());
        });
    }

    // Only the kind; tests that need the failure message read marianModelStates() directly.
    ModelState::Kind state(MarianDirection direction)
    {
        return model->marianModelStates().at(direction).kind;
    }
    bool installedOnDisk(const QString& direction)
    {
        // Only the direction's folder is checked, so a cancelled download must leave no folder
        // behind at all.
        return QDir(AppPaths::marianDirectory() + QLatin1Char('/') + direction).exists();
    }
    // Slows an archive down so that a test can act while it downloads.
    void throttle(const QString& direction) { server.throttle(archivePath(direction), 16384, 40); }
};

TEST_F(AppModelTranslationModelsTest, StatesComeFromTheCatalogAndTheDisk)
{
    installModels({"en-ja"});
    makeModel(TranslationTarget::off);
    // Two entries because the catalog offers exactly two directions, installed or not.
    EXPECT_EQ(model->marianModelStates().size(), 2u);
    EXPECT_EQ(state(MarianDirection::enToJa), ModelState::installed);
    EXPECT_EQ(state(MarianDirection::roaToEn), ModelState::notInstalled);
    EXPECT_EQ(model->translationStates().size(), 1u);
    EXPECT_EQ(model->translationStates().at(TranslationEngineID::marian).kind, ModelState::installed);
}

TEST_F(AppModelTranslationModelsTest, APivotPairDownloadsBothDirectionsWithCountedLabels)
{
    // A Spanish transcript with a Japanese target has no direct direction in this catalog, so
    // translation goes through English: roa-en first, then en-ja.
    storeTranscript({"Tres siete."}, QString(), TranslationTarget::off, "es");
    makeModel(TranslationTarget::off);

    model->setTranslationTarget(TranslationTarget::japanese);
    ASSERT_TRUE(waitUntil([&] { return !model->translatedTranscript().isEmpty(); }, patience))
        << (model->errorBanner() ? model->errorBanner()->toStdString() : "");
    EXPECT_EQ(model->translatedTranscript(), QStringLiteral("三七。"));
    EXPECT_EQ(state(MarianDirection::roaToEn), ModelState::installed);
    EXPECT_EQ(state(MarianDirection::enToJa), ModelState::installed);
    EXPECT_FALSE(model->translationActivity());

    // At least a starting activity, some progress and the final empty activity.
    ASSERT_GE(activities.size(), 3);
    EXPECT_FALSE(activities.last());
    // The first activity is published before any byte arrives, so its progress is exactly 0.0 and
    // its detail already shows the artifact's size.
    const ModelActivity first = *activities.first();
    EXPECT_EQ(first.message, QStringLiteral("Downloading Romance → English (1 of 2)…"));
    EXPECT_EQ(first.progress, 0.0);
    // Its size shows before its first bytes.
    EXPECT_EQ(first.detail, "0 of " + MarianModelCatalog::artifact(MarianDirection::roaToEn)->formattedSize());
    double previous = 0.0;
    QStringList labels;
    // The last entry is the ending nullopt, so it is excluded; every earlier one must carry
    // progress.
    for (qsizetype i = 0; i + 1 < activities.size(); ++i) {
        ASSERT_TRUE(activities[i] && activities[i]->progress);
        // Progress never falls across both downloads and ends at 1.0, so it runs over the whole
        // pair: had the second download restarted at 0.0, this check would fail.
        EXPECT_GE(*activities[i]->progress, previous);
        previous = *activities[i]->progress;
        // Collects distinct labels in first-seen order.
        if (!labels.contains(activities[i]->message)) labels << activities[i]->message;
    }
    EXPECT_EQ(previous, 1.0);
    EXPECT_EQ(labels, (QStringList{"Downloading Romance → English (1 of 2)…",
                                   "Downloading English → Japanese (2 of 2)…"}));
}

TEST_F(AppModelTranslationModelsTest, ANewTargetDuringADownloadLetsItFinishAndStartsItsOwnFlow)
{
    // en-es is installed beforehand, so the Spanish target translates at once while the throttled
    // en-ja download still runs.
    installModels({"en-es"});
    throttle("en-ja");
    storeTranscript({"three seven."}, QString(), TranslationTarget::off, "en");
    makeModel(TranslationTarget::off);

    model->setTranslationTarget(TranslationTarget::japanese);
    ASSERT_TRUE(waitUntil([&] { return state(MarianDirection::enToJa) == ModelState::installing; }, patience));
    // The menu still hands out a task for a direction already installing; the test waits on it to
    // know the download has ended.
    const std::optional<TaskHandle> download = model->startMarianModelTask(MarianDirection::enToJa, {});
    ASSERT_TRUE(download);
    model->setTranslationTarget(TranslationTarget::spanish);

    ASSERT_TRUE(waitUntil([&] { return model->translatedTranscript() == "tres siete."; }, patience));
    // The download has ended, and so has the Japanese preparation that waited for it.
    ASSERT_TRUE(waitUntil([&] { return download->isFinished(); }, patience));
    // Drains posted work so the finished task's state change is applied before the checks.
    ASSERT_TRUE(runQueuedWork());
    EXPECT_EQ(state(MarianDirection::enToJa), ModelState::installed);
    EXPECT_TRUE(installedOnDisk("en-ja"));
    // The Japanese preparation ending later does not replace the Spanish translation that is
    // current.
    EXPECT_EQ(model->translatedTranscript(), QStringLiteral("tres siete."));
    EXPECT_FALSE(model->errorBanner());
    EXPECT_FALSE(model->translationActivity());
}

TEST_F(AppModelTranslationModelsTest, TheModelsMenuSharesTheDownloadATranslationStarted)
{
    throttle("en-ja");
    storeTranscript({"three seven."}, QString(), TranslationTarget::off, "en");
    makeModel(TranslationTarget::off);

    model->setTranslationTarget(TranslationTarget::japanese);
    ASSERT_TRUE(waitUntil([&] { return state(MarianDirection::enToJa) == ModelState::installing; }, patience));
    const std::optional<TaskHandle> fromMenu = model->startMarianModelTask(MarianDirection::enToJa, {});
    ASSERT_TRUE(fromMenu);

    ASSERT_TRUE(waitUntil([&] { return fromMenu->isFinished(); }, patience));
    ASSERT_TRUE(waitUntil([&] { return model->translatedTranscript() == "三七。"; }, patience));
    // One request proves the menu's task joined the running download instead of fetching the
    // archive again.
    EXPECT_EQ(server.requestCount(archivePath("en-ja")), 1);
    // The translation's own progress callback kept moving its activity.
    int moving = 0;
    // Counts activities with progress above zero; at least one shows the translation's own
    // progress callback was wired to the shared download.
    for (const auto& activity : activities) {
        if (activity && activity->progress && *activity->progress > 0.0) ++moving;
    }
    EXPECT_GT(moving, 0);
}

TEST_F(AppModelTranslationModelsTest, ATranslationWaitsForADownloadTheModelsMenuStarted)
{
    throttle("en-ja");
    storeTranscript({"three seven."}, QString(), TranslationTarget::off, "en");
    makeModel(TranslationTarget::off);

    // Reverse order of the previous test: the menu starts the download and the translation then
    // finds it running.
    const std::optional<TaskHandle> fromMenu = model->startMarianModelTask(MarianDirection::enToJa, {});
    ASSERT_TRUE(fromMenu);
    model->setTranslationTarget(TranslationTarget::japanese);
    ASSERT_TRUE(waitUntil([&] { return model->translatedTranscript() == "三七。"; }, patience));
    EXPECT_EQ(server.requestCount(archivePath("en-ja")), 1);
    // Its activity was shown, and kept the label's starting point until the shared download ended.
    const auto shown = std::count_if(activities.begin(), activities.end(),
                                     [](const auto& activity) { return activity.has_value(); });
    ASSERT_GT(shown, 0);
    // Every shown activity keeps progress 0.0, so the waiting translation gets no progress from
    // the menu's download.
    for (const auto& activity : activities) {
        if (activity) {
            EXPECT_EQ(activity->progress, 0.0) << activity->message.toStdString();
        }
    }
}

TEST_F(AppModelTranslationModelsTest, ACancelledDownloadLeavesNothingAndSaysNothing)
{
    throttle("en-ja");
    makeModel(TranslationTarget::off);

    const std::optional<TaskHandle> download = model->startMarianModelTask(MarianDirection::enToJa, {});
    ASSERT_TRUE(download);
    // Cancels only after the archive has been requested, so the download is really under way.
    ASSERT_TRUE(waitUntil([&] { return server.requestCount(archivePath("en-ja")) == 1; }, patience));
    model->cancelMarianModelDownload(MarianDirection::enToJa);
    // The state drops to notInstalled at once, before the task itself has finished.
    EXPECT_EQ(state(MarianDirection::enToJa), ModelState::notInstalled);
    ASSERT_TRUE(waitUntil([&] { return download->isFinished(); }, patience));
    // Progress the download reported before it stopped has been handled.
    ASSERT_TRUE(runQueuedWork());
    // Late progress must not turn the state back to installing.
    EXPECT_EQ(state(MarianDirection::enToJa), ModelState::notInstalled);
    EXPECT_FALSE(model->errorBanner());
    EXPECT_FALSE(installedOnDisk("en-ja"));

    // A new download starts afresh and completes.
    server.clearBehaviours();
    const std::optional<TaskHandle> again = model->startMarianModelTask(MarianDirection::enToJa, {});
    ASSERT_TRUE(again);
    ASSERT_TRUE(waitUntil([&] { return state(MarianDirection::enToJa) == ModelState::installed; }, patience));

    // Cancelling with no download running leaves an installed model alone.
    model->cancelMarianModelDownload(MarianDirection::enToJa);
    EXPECT_EQ(state(MarianDirection::enToJa), ModelState::installed);
}

TEST_F(AppModelTranslationModelsTest, AFailedDownloadIsShownAndNamedByTheWaitingTranslation)
{
    // The archive answers 404, so the menu's download fails.
    server.failWith(archivePath("en-ja"), 404);
    storeTranscript({"three seven."}, QString(), TranslationTarget::off, "en");
    makeModel(TranslationTarget::off);

    const std::optional<TaskHandle> fromMenu = model->startMarianModelTask(MarianDirection::enToJa, {});
    ASSERT_TRUE(fromMenu);
    ASSERT_TRUE(waitUntil([&] { return fromMenu->isFinished(); }, patience));
    const ModelState failed = model->marianModelStates().at(MarianDirection::enToJa);
    ASSERT_EQ(failed.kind, ModelState::failed);
    EXPECT_FALSE(failed.message.isEmpty());
    // A menu download failure is shown with its own prefix followed by the state's message.
    EXPECT_EQ(model->errorBanner(), QStringLiteral("Model download failed: ") + failed.message);

    // The translation then needs the failed model and reports it under the "Translation: " prefix
    // with the same message.
    model->setTranslationTarget(TranslationTarget::japanese);
    ASSERT_TRUE(waitUntil([&] {
        return model->errorBanner() && model->errorBanner()->startsWith("Translation: ");
    }, patience));
    EXPECT_EQ(*model->errorBanner(),
              QStringLiteral("Translation: Could not download the translation model: ")
                  + model->marianModelStates().at(MarianDirection::enToJa).message);
    // A failed preparation leaves no activity and no translated text.
    EXPECT_FALSE(model->translationActivity());
    EXPECT_EQ(model->translatedTranscript(), QString());
}

TEST_F(AppModelTranslationModelsTest, AFailedDownloadIsTriedOncePerUserAction)
{
    server.failWith(archivePath("en-ja"), 500);
    // Four segments queue for the same missing model.
    storeTranscript({"three.", "seven.", "one.", "two."}, QString(), TranslationTarget::off, "en");
    makeModel(TranslationTarget::off);

    // Four queued segments need the same missing model.
    model->setTranslationTarget(TranslationTarget::japanese);
    ASSERT_TRUE(waitUntil([&] { return model->translationPending() == 0
                                       && state(MarianDirection::enToJa) == ModelState::failed; },
                          patience));
    // Only one request for all four segments: a failure is not retried per segment.
    EXPECT_EQ(server.requestCount(archivePath("en-ja")), 1);
    ASSERT_TRUE(model->errorBanner());
    EXPECT_EQ(*model->errorBanner(),
              QStringLiteral("Translation: Could not download the translation model: ")
                  + model->marianModelStates().at(MarianDirection::enToJa).message);

    // Choosing the target again is a new attempt.
    model->setTranslationTarget(TranslationTarget::off);
    model->setTranslationTarget(TranslationTarget::japanese);
    ASSERT_TRUE(waitUntil([&] { return server.requestCount(archivePath("en-ja")) == 2
                                       && model->translationPending() == 0
                                       && state(MarianDirection::enToJa) == ModelState::failed; },
                          patience));
    EXPECT_EQ(server.requestCount(archivePath("en-ja")), 2);
}

TEST_F(AppModelTranslationModelsTest, RomanianToEnglishUsesTheLocalModelsWhenTheSystemIsPreferred)
{
    // The system service is reported available and chosen as engine, yet the fake has no Romanian
    // pair set.
    AppleTranslationAvailability::overrideForTesting(true);
    storeTranscript({"Șase șapte nouă."}, QString(), TranslationTarget::off, "ro");
    makeModel(TranslationTarget::off, TranslationEngineID::apple);
    ASSERT_EQ(model->translationEngine(), TranslationEngineID::apple);

    model->setTranslationTarget(TranslationTarget::english);
    ASSERT_TRUE(waitUntil([&] { return !model->translatedTranscript().isEmpty(); }, patience))
        << (model->errorBanner() ? model->errorBanner()->toStdString() : "");
    EXPECT_EQ(model->translatedTranscript(), QStringLiteral("Six seven nine."));
    // The route note says why the local models were used instead.
    EXPECT_EQ(model->translationRouteNote(),
              QStringLiteral("Apple Translation has no Romanian → English model; using the local "
                             "models."));
    EXPECT_EQ(state(MarianDirection::roaToEn), ModelState::installed);
    // Zero calls show the system service was never asked to translate.
    EXPECT_EQ(systemTranslation->translationCount(), 0);

    // The note belongs to the target it was found for.
    model->setTranslationTarget(TranslationTarget::spanish);
    // Changing the target clears the note at once, without waiting.
    EXPECT_FALSE(model->translationRouteNote());
}

// How the window's system install ends, and what the waiting translation then shows.
struct SystemInstallCase {
    // Shown by SCOPED_TRACE to name the failing case.
    const char* name;
    // How the fake system service ends its language preparation.
    FakeSystemTranslation::Prepare prepare;
    // Whether the test cancels the install instead of running the window's install task.
    bool cancel;
    // Expected translatedTranscript() once nothing is pending; empty when the segment was given
    // up.
    QString translation;
    // Expected errorBanner(); nullopt means no banner.
    std::optional<QString> banner;
};

TEST_F(AppModelTranslationModelsTest, TheSystemLanguageInstallFlow)
{
    const QString unfinished = QStringLiteral(
        "Translation: Apple Translation failed: the language download did not finish. Try the "
        "translation again once the system finishes downloading.");
    const QList<SystemInstallCase> cases{
        {"installs", FakeSystemTranslation::Prepare::installs, false, "[es] three seven.", {}},
        {"cancelled", FakeSystemTranslation::Prepare::installs, true, QString(), {}},
        {"unfinished", FakeSystemTranslation::Prepare::leavesUnfinished, false, QString(), unfinished},
        {"refused", FakeSystemTranslation::Prepare::fails, false, QString(),
         QStringLiteral("Translation: The download was declined.")},
    };
    AppleTranslationAvailability::overrideForTesting(true);
    for (const SystemInstallCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh home per case.
        ControllerHarness fresh;
        // An empty catalog with no server, so no local model download is available to the
        // translation.
        ScopedEnvironment noDownloads{
            "ORVANE_MARIAN_CATALOG",
            TranslationTestHome::publishCatalog(fresh.home.path(), nullptr, {}).toLocal8Bit()};
        auto service = std::make_shared<FakeSystemTranslation>();
        // The fake reports en→es as supported but not installed, which makes the translation wait
        // for an install.
        service->setStatus("en", "es", SystemTranslationService::PairStatus::supported);
        service->setPrepare(c.prepare);
        storeTranscript({"three seven."}, QString(), TranslationTarget::off, "en");
        fresh.settings->setValue("translationEngine", "apple");
        AppModelServices services = fresh.services();
        services.systemTranslation = service;
        AppModel model(std::move(services));

        model.setTranslationTarget(TranslationTarget::spanish);
        // The waiting translation publishes the pair the window should install, here English →
        // Spanish, with a matching activity.
        ASSERT_TRUE(waitUntil([&] { return model.translationInstallConfiguration().has_value(); }, patience));
        EXPECT_EQ(*model.translationInstallConfiguration(),
                  (AppModel::TranslationInstallConfiguration{TranslationLanguage::english,
                                                             TranslationLanguage::spanish}));
        ASSERT_TRUE(model.translationActivity());
        EXPECT_EQ(model.translationActivity()->message,
                  QStringLiteral("Downloading English → Spanish in Apple Translation…"));

        // Either path must clear the configuration and activity and leave no translation pending.
        if (c.cancel) model.cancelAppleTranslationInstall();
        else TestSupport::blockingWait(model.runTranslationInstallTask());
        // The waiting segment has been translated or given up.
        ASSERT_TRUE(waitUntil([&] { return model.translationPending() == 0; }, patience));

        EXPECT_FALSE(model.translationInstallConfiguration());
        EXPECT_FALSE(model.translationActivity());
        EXPECT_EQ(model.translatedTranscript(), c.translation);
        EXPECT_EQ(model.errorBanner(), c.banner);
        // A cancelled install never calls prepare; every other case prepares "en>es" exactly once.
        EXPECT_EQ(service->prepared(), c.cancel ? QStringList() : QStringList{"en>es"});
    }
}

TEST_F(AppModelTranslationModelsTest, TheWindowsInstallHandlerDoesNothingWithoutAWaitingTranslation)
{
    AppleTranslationAvailability::overrideForTesting(true);
    // No transcript is stored, so no segment waits for an install.
    makeModel(TranslationTarget::spanish, TranslationEngineID::apple);
    // The install task then returns without asking the system service to prepare anything.
    TestSupport::blockingWait(model->runTranslationInstallTask());
    EXPECT_TRUE(systemTranslation->prepared().isEmpty());
    EXPECT_FALSE(model->translationInstallConfiguration());
    EXPECT_FALSE(model->translationActivity());
    EXPECT_FALSE(model->errorBanner());
}

} // namespace

// A direction fetched from a hub-like host, laid out as its upstream repository is, through
// the window's download: the row and the main window's activity say how many bytes have come,
// how fast and how long is left, and the installed model translates.
TEST(AppModelHubDownload, ADirectionFromItsRepositoryShowsItsBytesRateAndTimeLeft)
{
    ControllerHarness harness;
    QTemporaryDir upstream;
    const QString fixture = Fixtures::path(QStringLiteral("translation/en-es"));
    qint64 total = 0;
    QJsonArray files;
    // Copies the fixture's files except marian-config.json into the upstream folder, summing their
    // sizes into total for the catalog's byteSize and listing each as a file.
    for (const QString& name : QDir(fixture).entryList(QDir::Files)) {
        if (name == QLatin1String("marian-config.json")) continue;
        ASSERT_TRUE(QFile::copy(fixture + u'/' + name, upstream.filePath(name)));
        total += QFileInfo(upstream.filePath(name)).size();
        files.append(QJsonObject{{"path", name}});
    }
    const QString repo = QStringLiteral("Helsinki-NLP/opus-mt-en-es");
    // A 40-character revision of one repeated character, passed as both revision arguments when
    // publishing.
    const QString commit(40, u'd');
    const QString weights = QStringLiteral("model.safetensors");
    HubServer server;
    server.publishFolder(repo, commit, commit, upstream.path(), {weights});
    // About two seconds for the weights, so that a rate can be told.
    server.cdn.throttle(server.bodyPath(repo, commit, weights), 16384, 100);
    const QString catalogPath = harness.home.path() + QStringLiteral("/hub-catalog.json");
    QFile catalogFile(catalogPath);
    ASSERT_TRUE(catalogFile.open(QIODevice::WriteOnly));
    // A catalog with one direction pointing at the hub server's base URL; byteSize is the summed
    // file size, which the progress text shows as its total.
    catalogFile.write(QJsonDocument(QJsonObject{
        {"host", server.baseUrl()},
        {"models", QJsonArray{QJsonObject{{"direction", "en-es"}, {"repo", repo}, {"revision", commit},
                                          {"files", files}, {"byteSize", total}, {"license", "Apache-2.0"},
                                          {"pairTitle", "English → Spanish"}}}}}).toJson());
    catalogFile.close();
    // The model built next reads this catalog instead of the fixture's.
    ScopedEnvironment catalog{"ORVANE_MARIAN_CATALOG", QFile::encodeName(catalogPath)};

    auto model = harness.makeModel();
    QStringList rowDetails, activityDetails;
    // Records only installing states that carry a message, which is where the row shows its byte,
    // rate and time-left detail.
    QObject::connect(model.get(), &AppModel::marianModelStatesChanged, [&] {
        const ModelState state = model->marianModelStates().at(MarianDirection::enToEs);
        if (state.kind == ModelState::installing && !state.message.isEmpty()) rowDetails << state.message;
    });
    QObject::connect(model.get(), &AppModel::translationActivityChanged, [&] {
        if (model->translationActivity()) activityDetails << model->translationActivity()->detail;
    });
    model->downloadMarianModel(MarianDirection::enToEs);
    ASSERT_TRUE(waitUntil([&] { return model->marianModelStates().at(MarianDirection::enToEs).kind
                                       == ModelState::installed; }, 60000));

    // The full detail: bytes so far of the total, a rate in MB/s and the time left as
    // minutes:seconds.
    const QRegularExpression withRate(QStringLiteral(R"(^0\.\d of 0\.8 MB, \d+\.\d MB/s, 0:\d\d left$)"));
    ASSERT_FALSE(rowDetails.isEmpty());
    // Within the first second no rate is promised.
    EXPECT_TRUE(QRegularExpression(QStringLiteral(R"(^0\.\d of 0\.8 MB$)")).match(rowDetails.first()).hasMatch())
        << rowDetails.first().toStdString();
    EXPECT_TRUE(std::any_of(rowDetails.begin(), rowDetails.end(),
                            [&](const QString& detail) { return withRate.match(detail).hasMatch(); }))
        << rowDetails.join(" | ").toStdString();
    EXPECT_TRUE(std::any_of(activityDetails.begin(), activityDetails.end(),
                            [&](const QString& detail) { return withRate.match(detail).hasMatch(); }))
        << activityDetails.join(" | ").toStdString();
    // The activity ends once the download task has finished, a turn of the event loop after
    // the row says installed.
    EXPECT_TRUE(waitUntil([&] { return !model->translationActivity(); }, 5000))
        << "the activity ends with the download";

    // A separate translator reads the installed directory directly, proving the downloaded files
    // form a working model.
    MarianTranslator translator(AppPaths::marianDirectory(), 128);
    EXPECT_EQ(TestSupport::blockingWait(translator.translate(QStringLiteral("three seven."), TranslationLanguage::english,
                                                             TranslationLanguage::spanish)),
              QStringLiteral("tres siete."));
}
