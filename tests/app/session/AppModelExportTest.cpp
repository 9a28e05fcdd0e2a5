/*
 * Tests how the app model exports a transcript through the controller harness, whose save panel
 * answers with the location and filter the test sets and records what it was offered. Most tests
 * first store a snapshot with storeDocument, so that a model made afterwards restores it. They
 * then run saveTranscript to its end and check the written file, the saved message or error
 * banner, and whether the document was emptied and its stored file removed. Subtitle output is
 * also read back with ffprobe, which must be on the path, so a real parser confirms the format.
 */
#include "ListeningTestSupport.h"
#include "support/BlockingWait.h"
#include "support/controller/ControllerHarness.h"

#include "app/session/TranscriptExport.h"
#include "core/support/AppPaths.h"
#include "core/transcript/TranscriptStore.h"
#include "support/TestFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QCoroFuture>
#include <QPromise>

#include <gtest/gtest.h>

namespace {

// A stored document the controller restores at construction; its translation is restored when
// target is the selected translation target.
void storeDocument(const QStringList& segments, const QString& translation, const QString& target,
                   const QList<std::optional<SegmentTime>>& times = {})
{
    // Mirrors what a model shows: the transcript is the raw segments joined by newlines, and times
    // pairs with segments by index, with an empty list meaning no times at all.
    TranscriptSnapshot snapshot;
    snapshot.rawSegments = segments;
    snapshot.segmentTimes = times;
    snapshot.transcript = segments.join(QLatin1Char('\n'));
    snapshot.translation = translation;
    snapshot.target = target;
    snapshot.savedAt = QDateTime::currentDateTimeUtc();
    // The support directory may not exist yet in a fresh harness home. An ASSERT in this void
    // helper returns only from the helper, so the failure is recorded but the calling test goes
    // on.
    QDir().mkpath(AppPaths::supportDirectory());
    ASSERT_EQ(TranscriptStore::save(snapshot, AppPaths::transcriptFile()), TranscriptStore::SaveResult::saved);
}

// A timed segment covering start to end seconds on the capture timeline, with no startedAt.
std::optional<SegmentTime> at(double start, double end)
{
    return SegmentTime{{start, end}, std::nullopt};
}

// How ffprobe reads a file: "codec,type" of its streams, or its complaint.
QString probed(const QString& path)
{
    // Arguments go to ffprobe directly, so the path needs no quoting. With "-v error" only errors
    // reach stderr, and csv=p=0 prints one "codec_name,codec_type" line per stream, such as
    // "subrip,subtitle".
    QProcess probe;
    probe.start(QStringLiteral("ffprobe"), {"-v", "error", "-show_entries", "stream=codec_name,codec_type",
                                            "-of", "csv=p=0", path});
    // A timeout is recorded as a failure, but the output read so far is still returned and
    // compared.
    EXPECT_TRUE(probe.waitForFinished(30000));
    const QString complaint = QString::fromUtf8(probe.readAllStandardError()).trimmed();
    // Any text on stderr counts as a failure even with exit code 0. The "error: " prefix keeps the
    // result from matching an expected codec while showing the complaint in the failure output.
    if (probe.exitCode() != 0 || !complaint.isEmpty()) return QStringLiteral("error: ") + complaint;
    return QString::fromUtf8(probe.readAllStandardOutput()).trimmed();
}

using Format = ExportChoice::Format;
using Content = ExportChoice::Content;

} // namespace

// Requests are rounded to one decimal and clamped to 0.8..1.6, and the message shows the result as
// a percentage.
TEST(AppModelExport, TextSizeIsClampedToOneDecimalPersistedAndAnnounced)
{
    ControllerHarness harness;
    auto model = harness.makeModel();
    // A new model with no stored setting starts at 1.0.
    EXPECT_EQ(model->fontScale(), 1.0);

    // The current value changes nothing and says nothing.
    model->setFontScale(1.04);
    EXPECT_FALSE(model->savedMessage().has_value());
    EXPECT_FALSE(harness.settings->contains(QStringLiteral("fontScale")));

    struct Case {
        double requested;
        double scale;
        const char* message;
    };
    // The cases run in order on one model, and each lands on a value different from the one
    // before, so each is announced. For example, 2.0 clamps to 1.6 and shows 160%, 0.95 rounds up
    // to 1.0 and shows 100%, and 1.349 rounds down to 1.3.
    const Case cases[] = {
        {1.05, 1.1, "Text size 110%"}, {2.0, 1.6, "Text size 160%"},
        {0.1, 0.8, "Text size 80%"},   {0.95, 1.0, "Text size 100%"},
        {1.349, 1.3, "Text size 130%"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.requested);
        model->setFontScale(c.requested);
        EXPECT_DOUBLE_EQ(model->fontScale(), c.scale);
        EXPECT_EQ(model->savedMessage(), QString::fromLatin1(c.message));
        EXPECT_DOUBLE_EQ(harness.settings->value(QStringLiteral("fontScale")).toDouble(), c.scale);
    }

    // The stored value is a number a new controller reads back.
    harness.settings->sync();
    auto reopened = harness.makeModel();
    EXPECT_DOUBLE_EQ(reopened->fontScale(), 1.3);
}

TEST(AppModelExport, SuggestedNameAndFileText)
{
    // Seconds are dropped rather than rounded: 14:05:59 gives "14-05", with a hyphen in place of
    // the colon.
    EXPECT_EQ(TranscriptExport::suggestedName(QDateTime(QDate(2025, 3, 7), QTime(14, 5, 59))),
              QStringLiteral("Orvane 2025-03-07 14-05.txt"));

    struct Case {
        const char* name;
        TranslationTarget target;
        const char* translation;
        const char* expected;
    };
    // The two-part layout with headings, and the target's name in the translation heading, appears
    // only with a non-empty translation and a target other than off. Otherwise the file is the
    // original text alone, so an old translation with the target off is not written.
    const Case cases[] = {
        {"translated", TranslationTarget::romanian, "prima", "Original\n\nfirst\nsecond\n\n"
                                                             "Translation (Romanian)\n\nprima"},
        {"target without translation", TranslationTarget::spanish, "", "first\nsecond"},
        {"translation off", TranslationTarget::off, "old", "first\nsecond"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(TranscriptExport::fileText(QStringLiteral("first\nsecond"),
                                             QString::fromUtf8(c.translation), c.target),
                  QString::fromUtf8(c.expected));
    }
}

TEST(AppModelExport, NothingToSaveOrACancelledPanelChangesNothing)
{
    ControllerHarness harness;
    auto model = harness.makeModel();
    // With no document, saving returns without opening the panel. saveChooserCalls counts each
    // time the panel opens.
    TestSupport::blockingWait(model->saveTranscript());
    EXPECT_EQ(harness.saveChooserCalls, 0);

    storeDocument({"three seven"}, {}, QStringLiteral("off"));
    auto restored = harness.makeModel();
    // With no location set, the panel's answer stands for a cancel.
    harness.saveLocation.reset();
    TestSupport::blockingWait(restored->saveTranscript());
    EXPECT_EQ(harness.saveChooserCalls, 1);
    EXPECT_EQ(restored->transcript(), QStringLiteral("three seven"));
    EXPECT_EQ(restored->segmentCount(), 1);
    EXPECT_FALSE(restored->isSaving());
    EXPECT_FALSE(restored->errorBanner().has_value());
    EXPECT_FALSE(restored->savedMessage().has_value());
    // Unlike a completed save, a cancel leaves the stored transcript file in place for the next
    // launch.
    EXPECT_TRUE(QFileInfo::exists(AppPaths::transcriptFile()));
}

TEST(AppModelExport, WritesTheFileAndStartsAFreshDocument)
{
    struct Case {
        const char* name;
        const char* target;
        const char* storedTarget;
        const char* expected;
    };
    // With translation off, an old translation still on screen is not exported.
    const Case cases[] = {
        {"with translation", "spanish", "spanish",
         "Original\n\nthree seven\none two\n\nTranslation (Spanish)\n\ntres siete\nuno dos"},
        {"translation off", "off", "off", "three seven\none two"},
    };
    // Each case gets a fresh harness, because a save empties the document and deletes its stored
    // file.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ControllerHarness harness;
        harness.settings->setValue(QStringLiteral("translationTarget"), QString::fromLatin1(c.target));
        // The stored translation has a leading and a trailing newline. The expected file shows it
        // trimmed, so the export trims it.
        storeDocument({"three seven", "one two"}, QStringLiteral("\ntres siete\nuno dos\n"),
                      QString::fromLatin1(c.storedTarget));
        auto model = harness.makeModel();
        ASSERT_EQ(model->translatedTranscript().trimmed(), QStringLiteral("tres siete\nuno dos"));

        // An existing file is replaced.
        const QString location = harness.home.path() + QStringLiteral("/export.txt");
        // The older file is longer than any expected export, so a write that did not truncate
        // would leave its tail behind and fail the comparison.
        QFile old(location);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("an older and much longer export that must disappear entirely");
        old.close();
        harness.saveLocation = location;
        TestSupport::blockingWait(model->saveTranscript());

        EXPECT_EQ(QString::fromUtf8(TestFiles::read(location)), QString::fromUtf8(c.expected));
        // The message names only the file, not its folder.
        EXPECT_EQ(model->savedMessage(), QStringLiteral("Saved export.txt"));
        // A completed save starts a fresh document: text, translation, segments and pending
        // translations are cleared, saving is not allowed again, and the stored file is gone.
        EXPECT_TRUE(model->transcript().isEmpty());
        EXPECT_TRUE(model->translatedTranscript().isEmpty());
        EXPECT_TRUE(model->rawSegments().isEmpty());
        EXPECT_EQ(model->segmentCount(), 0);
        EXPECT_EQ(model->translationPending(), 0);
        EXPECT_FALSE(model->isSaving());
        EXPECT_FALSE(model->canSave());
        EXPECT_FALSE(QFileInfo::exists(AppPaths::transcriptFile()));
    }
}

TEST(AppModelExport, AFailedWriteKeepsTheTranscriptAndShowsTheBanner)
{
    ControllerHarness harness;
    storeDocument({"three seven"}, {}, QStringLiteral("off"));
    auto model = harness.makeModel();
    // A plain file where the folder should be: no one, not even root, can write below it.
    const QString blocker = harness.home.path() + QStringLiteral("/blocker");
    QFile file(blocker);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    harness.saveLocation = blocker + QStringLiteral("/export.txt");
    TestSupport::blockingWait(model->saveTranscript());

    ASSERT_TRUE(model->errorBanner().has_value());
    EXPECT_TRUE(model->errorBanner()->startsWith(QStringLiteral("Could not save the transcript: ")))
        << model->errorBanner()->toStdString();
    // The banner must carry a reason after its fixed prefix, not the prefix alone.
    EXPECT_GT(model->errorBanner()->size(), QStringLiteral("Could not save the transcript: ").size());
    // A failed write keeps the document and its stored file, and leaves saving available so the
    // user can try again.
    EXPECT_EQ(model->transcript(), QStringLiteral("three seven"));
    EXPECT_EQ(model->rawSegments(), QStringList{"three seven"});
    EXPECT_FALSE(model->isSaving());
    EXPECT_TRUE(model->canSave());
    EXPECT_TRUE(QFileInfo::exists(AppPaths::transcriptFile()));
}

TEST(AppModelExport, ASecondSaveWhileThePanelIsOpenIsRefused)
{
    ControllerHarness harness;
    storeDocument({"three seven"}, {}, QStringLiteral("off"));
    // A panel that stays open until the test answers.
    auto answer = std::make_shared<QPromise<std::optional<AppModelServices::SaveLocation>>>();
    answer->start();
    int panels = 0;
    AppModelServices services = harness.services();
    // The lambda captures panels and answer by reference. This is sound because the model and
    // every task end before this test returns. The name check matches the form tested in
    // SuggestedNameAndFileText.
    services.chooseSaveLocation = [&](QString name, QList<ExportChoice>)
        -> QCoro::Task<std::optional<AppModelServices::SaveLocation>> {
        ++panels;
        EXPECT_TRUE(name.startsWith(QStringLiteral("Orvane ")) && name.endsWith(QStringLiteral(".txt")));
        QFuture<std::optional<AppModelServices::SaveLocation>> chosen = answer->future();
        co_return co_await chosen;
    };
    AppModel model(services);

    // The task runs until it awaits the panel. waitUntil spins the event loop until the chooser
    // has been entered.
    QCoro::Task<> first = model.saveTranscript();
    ASSERT_TRUE(waitUntil([&] { return panels == 1; }));
    EXPECT_TRUE(model.isSaving());
    EXPECT_FALSE(model.canSave());
    // The second call finishes at once without opening another panel. The first save still holds
    // the saving state.
    TestSupport::blockingWait(model.saveTranscript());
    EXPECT_EQ(panels, 1);
    EXPECT_TRUE(model.isSaving());

    const QString location = harness.home.path() + QStringLiteral("/export.txt");
    // Resolving the future resumes the chooser coroutine and, through it, the first save, which
    // writes the document and then empties it.
    answer->addResult(AppModelServices::SaveLocation{location, {}});
    answer->finish();
    TestSupport::blockingWait(std::move(first));
    EXPECT_EQ(TestFiles::read(location), QByteArray("three seven"));
    EXPECT_FALSE(model.isSaving());
    EXPECT_TRUE(model.transcript().isEmpty());
}

TEST(AppModelExport, StopOffersTheExportAndOnlyASavedExportEmptiesTheDocument)
{
    // Both runs use a fresh harness. With chosen false no location is set, so the offered panel is
    // cancelled.
    for (const bool chosen : {true, false}) {
        SCOPED_TRACE(chosen ? "saved" : "cancelled");
        ControllerHarness harness;
        const QString location = harness.home.path() + QStringLiteral("/session.txt");
        if (chosen) harness.saveLocation = location;
        auto model = harness.makeModel();
        ASSERT_TRUE(ListeningTest::startListening(*model));
        // Two seconds of tone on the system channel become one segment.
        ListeningTest::speak(*harness.capture(AudioMixer::Channel::system), 2.0);
        ASSERT_TRUE(waitUntil([&] { return model->segmentCount() == 1; }));
        const QString spoken = model->transcript();

        model->stop();
        // Stop offers the export without waiting for the panel, so the test waits for idle, a
        // single panel and a finished save together.
        ASSERT_TRUE(waitUntil([&] {
            return model->phase() == AppModel::Phase::idle && harness.saveChooserCalls == 1
                && !model->isSaving();
        }));
        if (chosen) {
            EXPECT_EQ(QString::fromUtf8(TestFiles::read(location)), spoken);
            EXPECT_TRUE(model->transcript().isEmpty());
            EXPECT_FALSE(QFileInfo::exists(AppPaths::transcriptFile()));
        } else {
            EXPECT_EQ(model->transcript(), spoken);
            // The delayed save writes the kept document.
            EXPECT_TRUE(waitUntil([] { return QFileInfo::exists(AppPaths::transcriptFile()); }));
        }
    }
}

TEST(AppModelExport, SpeechThatArrivesWhileThePanelIsOpenIsWrittenBeforeTheDocumentIsEmptied)
{
    ControllerHarness harness;
    storeDocument({"three seven"}, {}, QStringLiteral("off"));
    auto answer = std::make_shared<QPromise<std::optional<AppModelServices::SaveLocation>>>();
    answer->start();
    AppModelServices services = harness.services();
    services.chooseSaveLocation = [answer](QString, QList<ExportChoice>)
        -> QCoro::Task<std::optional<AppModelServices::SaveLocation>> {
        QFuture<std::optional<AppModelServices::SaveLocation>> chosen = answer->future();
        co_return co_await chosen;
    };
    AppModel model(services);

    QCoro::Task<> saving = model.saveTranscript();
    // The saving state is set before the save first suspends, so no wait is needed here.
    ASSERT_TRUE(model.isSaving());
    // Listening is not barred by an open panel; a segment arrives before the user answers.
    ASSERT_TRUE(ListeningTest::startListening(model));
    ListeningTest::speak(*harness.capture(AudioMixer::Channel::system), 2.0);
    // Two segments: the one restored from the stored document plus the one just spoken.
    ASSERT_TRUE(waitUntil([&] { return model.segmentCount() == 2; }));
    const QString shown = model.transcript();

    const QString location = harness.home.path() + QStringLiteral("/export.txt");
    answer->addResult(AppModelServices::SaveLocation{location, {}});
    answer->finish();
    TestSupport::blockingWait(std::move(saving));
    // What was on screen when the file was written is in the file; nothing was dropped unseen.
    EXPECT_EQ(QString::fromUtf8(TestFiles::read(location)), shown);
    EXPECT_TRUE(shown.startsWith(QStringLiteral("three seven\n")));
    EXPECT_TRUE(model.transcript().isEmpty());
}

// Each format and content the panel offers, chosen by its filter or by the extension typed.
TEST(AppModelExport, WritesSubtitlesInTheChosenFormatAndContent)
{
    // SubRip numbers its cues and writes milliseconds after a comma. WebVTT starts with a header,
    // writes milliseconds after a dot and has no numbers. With both contents, each cue holds the
    // original line and then its translation.
    const QString srtOriginal = "1\n00:00:01,000 --> 00:00:02,500\nthree seven\n\n"
                                "2\n00:00:04,000 --> 00:00:05,000\none two\n\n";
    const QString vttTranslation = "WEBVTT\n\n00:00:01.000 --> 00:00:02.500\ntres siete\n\n"
                                   "00:00:04.000 --> 00:00:05.000\nuno dos, año\n\n";
    const QString srtBoth = "1\n00:00:01,000 --> 00:00:02,500\nthree seven\ntres siete\n\n"
                            "2\n00:00:04,000 --> 00:00:05,000\none two\nuno dos, año\n\n";
    const QString vttBoth = "WEBVTT\n\n00:00:01.000 --> 00:00:02.500\nthree seven\ntres siete\n\n"
                            "00:00:04.000 --> 00:00:05.000\none two\nuno dos, año\n\n";
    struct Case {
        const char* name;
        QString file;
        ExportChoice filter;
        QString expected;
        const char* codec;
    };
    // The typed extension wins over the filter's format, while the filter's content is kept. For
    // example, .vtt under a SubRip both filter gives WebVTT with both lines. With no extension the
    // filter's format is used and no extension is added, so the message reads "Saved export". With
    // .txt the two-part text layout is written.
    const Case cases[] = {
        {"srt original", "export.srt", {Format::subRip, Content::original}, srtOriginal, "subrip,subtitle"},
        {"vtt translation", "export.vtt", {Format::webVtt, Content::translation}, vttTranslation, "webvtt,subtitle"},
        {"srt both", "export.srt", {Format::subRip, Content::both}, srtBoth, "subrip,subtitle"},
        {"typed .vtt under a SubRip filter", "export.vtt", {Format::subRip, Content::both}, vttBoth,
         "webvtt,subtitle"},
        {"typed .srt under the text filter", "export.srt", {Format::text, Content::original}, srtOriginal,
         "subrip,subtitle"},
        {"no extension typed", "export", {Format::subRip, Content::original}, srtOriginal, "subrip,subtitle"},
        {"typed .txt under a subtitle filter", "export.txt", {Format::webVtt, Content::both},
         "Original\n\nthree seven\none two\n\nTranslation (Spanish)\n\ntres siete\nuno dos, año", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ControllerHarness harness;
        harness.settings->setValue(QStringLiteral("translationTarget"), QStringLiteral("spanish"));
        storeDocument({"three seven", "one two"}, QStringLiteral("tres siete\nuno dos, año"),
                      QStringLiteral("spanish"), {at(1.0, 2.5), at(4.0, 5.0)});
        auto model = harness.makeModel();
        const QString location = harness.home.path() + u'/' + c.file;
        harness.saveLocation = location;
        harness.saveFilter = c.filter;
        TestSupport::blockingWait(model->saveTranscript());

        // Text is offered once, with original content only. Each subtitle format is offered with
        // each of the three contents.
        EXPECT_EQ(harness.offeredExports,
                  (QList<ExportChoice>{{Format::text, Content::original},
                                       {Format::subRip, Content::original},
                                       {Format::subRip, Content::translation},
                                       {Format::subRip, Content::both},
                                       {Format::webVtt, Content::original},
                                       {Format::webVtt, Content::translation},
                                       {Format::webVtt, Content::both}}));
        const QByteArray written = TestFiles::read(location);
        EXPECT_EQ(QString::fromUtf8(written), c.expected);
        // Line endings are plain newlines. The "año" in the expected text checks that the file is
        // UTF-8.
        EXPECT_FALSE(written.contains('\r'));
        EXPECT_EQ(model->savedMessage(), QStringLiteral("Saved ") + c.file);
        EXPECT_FALSE(model->errorBanner().has_value());
        EXPECT_TRUE(model->transcript().isEmpty());
        // The text case has no codec to check, so ffprobe is not run.
        if (c.codec) {
            EXPECT_EQ(probed(location), QString::fromLatin1(c.codec));
        }
    }
}

// The fresh start after a save can be undone, as a Clear can: the same document saved again in
// another format, or again after the wrong folder was chosen.
TEST(AppModelExport, UndoAfterASaveBringsTheSavedDocumentBack)
{
    ControllerHarness harness;
    harness.settings->setValue(QStringLiteral("translationTarget"), QStringLiteral("spanish"));
    storeDocument({"three seven", "one two"}, QStringLiteral("tres siete\nuno dos"), QStringLiteral("spanish"),
                  {at(1.0, 2.5), at(4.0, 5.0)});
    // One model serves both saves, so the second save writes the document that undo restored after
    // the first. Its timed cues show that the times came back too.
    auto model = harness.makeModel();
    struct Save {
        QString file;
        ExportChoice filter;
        QString expected;
    };
    const Save saves[] = {
        {"first.srt", {Format::subRip, Content::original},
         "1\n00:00:01,000 --> 00:00:02,500\nthree seven\n\n2\n00:00:04,000 --> 00:00:05,000\none two\n\n"},
        {"second.vtt", {Format::webVtt, Content::translation},
         "WEBVTT\n\n00:00:01.000 --> 00:00:02.500\ntres siete\n\n00:00:04.000 --> 00:00:05.000\nuno dos\n\n"},
    };
    for (const Save& save : saves) {
        SCOPED_TRACE(save.file.toStdString());
        const QString location = harness.home.path() + u'/' + save.file;
        harness.saveLocation = location;
        harness.saveFilter = save.filter;
        TestSupport::blockingWait(model->saveTranscript());
        EXPECT_EQ(QString::fromUtf8(TestFiles::read(location)), save.expected);
        EXPECT_TRUE(model->transcript().isEmpty());
        EXPECT_FALSE(QFileInfo::exists(AppPaths::transcriptFile()));

        ASSERT_TRUE(model->canUndoClear());
        // Undo brings back the segments and the translation, and offers no second undo.
        model->undoClear();
        EXPECT_EQ(model->rawSegments(), (QStringList{"three seven", "one two"}));
        EXPECT_EQ(model->transcript(), QStringLiteral("three seven\none two"));
        EXPECT_EQ(model->translatedTranscript(), QStringLiteral("tres siete\nuno dos"));
        EXPECT_FALSE(model->canUndoClear());
        // The document is stored again, for the next session.
        ASSERT_TRUE(waitUntil([] { return QFileInfo::exists(AppPaths::transcriptFile()); }));
        EXPECT_EQ(TranscriptStore::load(AppPaths::transcriptFile())->rawSegments,
                  (QStringList{"three seven", "one two"}));
    }
}

// Documents from before times were kept cannot be subtitled: the panel offers text only, and a
// subtitle extension typed anyway is refused with the reason, the transcript kept.
TEST(AppModelExport, ATranscriptWithoutTimesIsNotSubtitled)
{
    ControllerHarness harness;
    // No times are passed, so the stored document has none.
    storeDocument({"three seven", "one two"}, {}, QStringLiteral("off"));
    auto model = harness.makeModel();
    const QString location = harness.home.path() + QStringLiteral("/export.srt");
    // No filter is set, and the typed .srt still asks for subtitles, which this document cannot
    // give.
    harness.saveLocation = location;
    TestSupport::blockingWait(model->saveTranscript());

    EXPECT_EQ(harness.offeredExports, (QList<ExportChoice>{{Format::text, Content::original}}));
    // Refusing the save creates no file at all and keeps the document, with saving still
    // available.
    EXPECT_FALSE(QFileInfo::exists(location));
    ASSERT_TRUE(model->errorBanner().has_value());
    EXPECT_TRUE(model->errorBanner()->startsWith(QStringLiteral("Could not save subtitles: no segment")))
        << model->errorBanner()->toStdString();
    EXPECT_FALSE(model->savedMessage().has_value());
    EXPECT_EQ(model->transcript(), QStringLiteral("three seven\none two"));
    EXPECT_FALSE(model->isSaving());
    EXPECT_TRUE(model->canSave());
}

// Segments without a time are left out and counted; the others keep their own translation.
TEST(AppModelExport, SegmentsWithoutATimeAreLeftOutAndCounted)
{
    ControllerHarness harness;
    harness.settings->setValue(QStringLiteral("translationTarget"), QStringLiteral("spanish"));
    // The translation pairs with the segments by index: the second and fourth lines go with the
    // two timed segments, and the untimed first and third are dropped together with their
    // segments.
    storeDocument({"older words", "three seven", "old again", "one two"},
                  QStringLiteral("palabras viejas\ntres siete\nviejo otra vez\nuno dos"),
                  QStringLiteral("spanish"), {std::nullopt, at(1.0, 2.0), std::nullopt, at(3.0, 4.5)});
    auto model = harness.makeModel();
    const QString location = harness.home.path() + QStringLiteral("/mixed.vtt");
    harness.saveLocation = location;
    harness.saveFilter = {Format::webVtt, Content::both};
    TestSupport::blockingWait(model->saveTranscript());

    EXPECT_EQ(QString::fromUtf8(TestFiles::read(location)),
              QStringLiteral("WEBVTT\n\n00:00:01.000 --> 00:00:02.000\nthree seven\ntres siete\n\n"
                             "00:00:03.000 --> 00:00:04.500\none two\nuno dos\n\n"));
    // The message counts the left-out segments, here 2 of the 4.
    EXPECT_EQ(model->savedMessage(), QStringLiteral("Saved mixed.vtt (2 segments without a time left out)"));
    EXPECT_EQ(probed(location), QStringLiteral("webvtt,subtitle"));
}

// A translation with a line missing (or one left from before translation was turned off) has no
// times: only the original is offered as subtitles, and a translation filter is refused.
TEST(AppModelExport, TranslationSubtitlesOnlyWhenItsLinesPairWithTheSegments)
{
    struct Case {
        const char* name;
        const char* target;
        const char* translation;
    };
    // "a line merged" has one text line and a trailing newline, and it must not count as pairing
    // with the two segments. With the target off, the lines pair but the translation is still not
    // offered.
    const Case cases[] = {
        {"a line missing", "spanish", "tres siete"},
        {"a line merged", "spanish", "tres siete uno dos\n"},
        {"translation off", "off", "tres siete\nuno dos"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ControllerHarness harness;
        harness.settings->setValue(QStringLiteral("translationTarget"), QString::fromLatin1(c.target));
        storeDocument({"three seven", "one two"}, QString::fromUtf8(c.translation), QString::fromLatin1(c.target),
                      {at(1.0, 2.0), at(3.0, 4.0)});
        auto model = harness.makeModel();
        const QString location = harness.home.path() + QStringLiteral("/export.srt");
        harness.saveLocation = location;
        harness.saveFilter = {Format::subRip, Content::translation};
        TestSupport::blockingWait(model->saveTranscript());

        // Only the original is offered in each format. The translation filter set below is
        // therefore refused, with no file written and the document kept.
        EXPECT_EQ(harness.offeredExports,
                  (QList<ExportChoice>{{Format::text, Content::original},
                                       {Format::subRip, Content::original},
                                       {Format::webVtt, Content::original}}));
        EXPECT_FALSE(QFileInfo::exists(location));
        ASSERT_TRUE(model->errorBanner().has_value());
        EXPECT_TRUE(model->errorBanner()->startsWith(QStringLiteral("Could not save subtitles: the translation")))
            << model->errorBanner()->toStdString();
        EXPECT_EQ(model->transcript(), QStringLiteral("three seven\none two"));
    }
}
