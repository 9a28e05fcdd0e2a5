/*
 * Drives AppModel through ControllerHarness and a scripted FakeSpeechEngine to check how audio
 * files become transcripts: status and progress text, the live preview, the committed segments and
 * their times, the stored transcript file, and how failures, cancellation and refusals leave all
 * of these. Many tests set holdTranscriptions so each engine call waits for finishNext or
 * failNext, and waitUntil polls the model between releases. The helpers in the anonymous namespace
 * build expected status strings, copy fixtures under new names and plant an earlier transcript on
 * disk, whose exact bytes later show whether anything rewrote it.
 */
#include "TranslationTestHome.h"
#include "support/ScopedEnvironment.h"
#include "support/BlockingWait.h"
#include "support/Fixtures.h"
#include "support/WavBytes.h"
#include "support/controller/ControllerHarness.h"
#include "support/controller/HeldInstall.h"

#include "core/session/EngineError.h"
#include "core/speech/AudioFileTranscriber.h"
#include "core/speech/ModelStore.h"
#include "core/support/AppPaths.h"
#include "core/transcript/TranscriptStore.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include <stdexcept>

namespace {

constexpr EngineID turbo = EngineID::whisperTurbo;
// U+2026 is the single-character ellipsis; the "Reading" status ends with it, not with three dots.
const QChar ellipsis(0x2026);
// en-segments-30s.wav: eleven short utterances apart by a second or more of silence, which the
// segmenter gathers into six segments (short ones ride along where speech resumes within 1.5 s).
constexpr int segmentsInLongFile = 6;

// Builds the exact per-segment status, with a one-based index; ("a.wav", 2, 6) gives "Transcribing
// a.wav · 2 of 6".
QString transcribingStatus(const QString& name, int index, int count)
{
    // The multi-argument arg fills all three markers in one pass, so a '%' inside a file name is
    // not substituted again.
    return QStringLiteral("Transcribing %1 \u00B7 %2 of %3")
        .arg(name, QString::number(index), QString::number(count));
}

// A fixture copied under another name, for the checks that look only at the name.
QString copyAs(const ControllerHarness& harness, const QString& fixture, const QString& name)
{
    // The copy lands in the harness's own home folder, so each harness gets its own copy.
    const QString target = harness.home.path() + QLatin1Char('/') + name;
    QFile::copy(Fixtures::path(fixture), target);
    return target;
}

// A transcript stored by an earlier run, which the controller restores at start.
QByteArray storeEarlierTranscript()
{
    // The data directories must exist before save can write the transcript file into them.
    AppPaths::ensureDirectories();
    TranscriptSnapshot snapshot;
    snapshot.rawSegments = {QStringLiteral("earlier words")};
    snapshot.transcript = QStringLiteral("earlier words");
    snapshot.savedAt = QDateTime::currentDateTimeUtc();
    // The model under test is built after this, so it restores this snapshot at start.
    TranscriptStore::save(snapshot, AppPaths::transcriptFile());
    QFile file(AppPaths::transcriptFile());
    file.open(QIODevice::ReadOnly);
    // The exact bytes are returned so a later byte-for-byte comparison shows any rewrite of the
    // stored file.
    return file.readAll();
}


QByteArray storedTranscriptBytes()
{
    QFile file(AppPaths::transcriptFile());
    // A missing or unreadable file reads as empty bytes, which differs from any nonempty stored
    // transcript.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

TEST(AppModelAudioFile, ReportsEachSegmentAndCommitsTheTexts)
{
    ControllerHarness harness;
    FakeSpeechEngine& engine = harness.whisper();
    // Every engine call now waits until the test releases it, so the model can be inspected
    // between segments.
    engine.holdTranscriptions = true;
    int calls = 0;
    // Segment 2 says nothing (in German), the others all say the same.
    engine.respond = [&calls](const std::vector<float>&) {
        ++calls;
        if (calls == 1) return EngineOutput{QStringLiteral(" same words\n"), QStringLiteral("en")};
        if (calls == 2) return EngineOutput{QStringLiteral("  "), QStringLiteral("de")};
        return EngineOutput{QStringLiteral("same words"), std::nullopt};
    };
    auto model = harness.makeModel();
    const QString name = QStringLiteral("en-segments-30s.wav");

    model->transcribeAudioFile(Fixtures::path(QStringLiteral("audio/") + name));
    EXPECT_TRUE(model->isTranscribingAudioFile());
    // Right after the call the file is still being read, so progress is unknown rather than zero.
    EXPECT_EQ(model->audioFileStatus(), QStringLiteral("Reading ") + name + ellipsis);
    EXPECT_EQ(model->audioFileProgress(), std::nullopt);

    const int count = segmentsInLongFile;
    // Before segment i is released, progress is (i - 1) / 6: 0 for the first, 5/6 for the last.
    for (int i = 1; i <= count; ++i) {
        ASSERT_TRUE(waitUntil([&] { return engine.heldCount() == 1; })) << "segment " << i;
        EXPECT_EQ(model->audioFileStatus(), transcribingStatus(name, i, count));
        EXPECT_EQ(model->audioFileProgress(), std::optional(double(i - 1) / count));
        EXPECT_TRUE(model->isTranscribingAudioFile());
        // Each finished segment's text is shown at once; the transcript waits for the end.
        const QString soFar = i == 1 ? QString() : QStringList(i == 2 ? 1 : i - 2, QStringLiteral("same words")).join('\n');
        EXPECT_EQ(model->audioFilePreview(), soFar) << "segment " << i;
        // During a run the shown transcript follows the preview while the committed transcript
        // stays empty.
        EXPECT_EQ(model->shownTranscript(), soFar) << "segment " << i;
        EXPECT_TRUE(model->transcript().isEmpty());
        engine.finishNext();
    }
    // Releasing the sixth segment ends the run; committing clears the preview and makes the shown
    // and committed transcripts equal.
    ASSERT_TRUE(waitUntil([&] { return !model->isTranscribingAudioFile(); }));
    EXPECT_TRUE(model->audioFilePreview().isEmpty());
    EXPECT_EQ(model->shownTranscript(), model->transcript());

    // Five texts, not six, because the blank segment was dropped.
    const QStringList expected(count - 1, QStringLiteral("same words"));
    EXPECT_EQ(model->rawSegments(), expected);
    EXPECT_EQ(model->transcript(), expected.join(QLatin1Char('\n')));
    EXPECT_EQ(model->segmentCount(), count - 1);
    EXPECT_EQ(model->detectedLanguage(), QStringLiteral("de"));
    EXPECT_EQ(model->audioFileStatus(), std::nullopt);
    EXPECT_EQ(model->audioFileProgress(), std::nullopt);
    EXPECT_EQ(model->savedMessage(), QStringLiteral("Transcribed ") + name);
    EXPECT_EQ(model->errorBanner(), std::nullopt);
    EXPECT_TRUE(model->translatedTranscript().isEmpty());
    // The status tells the file's length, not a time from some earlier listening.
    EXPECT_EQ(model->elapsedText(), QStringLiteral("00:30"));

    // Each kept segment keeps where it lies in the file; the silent second one is dropped.
    const AudioFileTranscriber file = AudioFileTranscriber::open(Fixtures::path(QStringLiteral("audio/") + name));
    // The file is reopened here only to read the segment ranges the model should have copied.
    const std::vector<TimeRange>& places = file.segmentTimes();
    ASSERT_EQ(places.size(), size_t(count));
    QList<std::optional<SegmentTime>> times;
    for (int i = 0; i < count; ++i)
        if (i != 1) times << SegmentTime{places[size_t(i)], std::nullopt};
    EXPECT_EQ(model->segmentTimes(), times);

    // The save runs after a delay, so the test waits for the file before loading it.
    ASSERT_TRUE(waitUntil([] { return QFile::exists(AppPaths::transcriptFile()); }));
    const std::optional<TranscriptSnapshot> stored = TranscriptStore::load(AppPaths::transcriptFile());
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->rawSegments, expected);
    EXPECT_EQ(stored->segmentTimes, times);
}

// Several files (dropped together) become one transcript in their order, each file's times
// after the files before it; a file that fails is named and the earlier transcript stays.
TEST(AppModelAudioFile, SeveralFilesBecomeOneTranscriptInTurn)
{
    ControllerHarness harness;
    FakeSpeechEngine& engine = harness.whisper();
    // Each reply is the segment's sample count: never blank, so no segment is dropped, and it
    // varies with segment length.
    engine.respond = [](const std::vector<float>& samples) {
        return EngineOutput{QString::number(samples.size()), QStringLiteral("en")};
    };
    auto model = harness.makeModel();
    const QString first = Fixtures::path(QStringLiteral("audio/en-segments-30s.wav"));
    const QString second = Fixtures::path(QStringLiteral("audio/en-digits-1.wav"));
    model->transcribeAudioFiles({first, second});
    ASSERT_TRUE(waitUntil([&] { return !model->isTranscribingAudioFile(); }));
    EXPECT_EQ(model->savedMessage(), QStringLiteral("Transcribed 2 files"));

    const AudioFileTranscriber long30 = AudioFileTranscriber::open(first);
    const AudioFileTranscriber short2 = AudioFileTranscriber::open(second);
    // One raw segment per segment of each file, first file's segments first.
    ASSERT_EQ(model->rawSegments().size(), long30.segmentCount() + short2.segmentCount());
    // Index long30.segmentCount() is the second file's first segment; its range is shifted by the
    // first file's whole duration, so a first file of 30 s and a segment at 0.4 s would start at
    // 30.4.
    const std::optional<SegmentTime>& afterFirst = model->segmentTimes()[long30.segmentCount()];
    ASSERT_TRUE(afterFirst);
    EXPECT_DOUBLE_EQ(afterFirst->range.start, long30.duration() + short2.segmentTimes()[0].start);
    EXPECT_DOUBLE_EQ(afterFirst->range.end, long30.duration() + short2.segmentTimes()[0].end);

    // Snapshot of the committed segments, to show the failing batch below changes nothing.
    const QStringList kept = model->rawSegments();
    const QString broken = harness.home.path() + QStringLiteral("/broken.wav");
    QFile file(broken);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // Only a header prefix is written, so decoding fails.
    file.write("RIFF, but nothing more");
    file.close();
    // The good file comes first and is transcribed, yet the later failure discards the whole
    // batch: the segments stay as they were, and the banner names the file that failed.
    model->transcribeAudioFiles({second, broken});
    ASSERT_TRUE(waitUntil([&] { return !model->isTranscribingAudioFile(); }));
    ASSERT_TRUE(model->errorBanner());
    EXPECT_TRUE(model->errorBanner()->startsWith(QStringLiteral("Could not transcribe broken.wav: ")))
        << model->errorBanner()->toStdString();
    EXPECT_EQ(model->rawSegments(), kept);
}

TEST(AppModelAudioFile, AFailedRunLeavesTranscriptAndStoredDocumentAlone)
{
    const QString prefix = QStringLiteral("Could not transcribe the audio file: ");
    // One row per way a run can fail; every case must leave the earlier transcript and its stored
    // file as they were.
    struct Case {
        const char* name;
        QString file;  // fixture to copy, or empty to write the bytes
        QString as;
        bool silentEngine;
        QString banner; // the whole banner, or its start when it ends in the decoder's words
        bool exact;
        // Filler bytes, written when a case names no fixture.
        QByteArray bytes = QByteArray(4096, '\x5a');
    };
    // "no extension" and ".ogg" are refused by the extension check; "talk.WAV" gets past it, so
    // the check ignores case, and fails only because the engine hears nothing.
    const std::vector<Case> cases{
        {"unsupported extension", QStringLiteral("audio/en-digits-1.wav"), QStringLiteral("notes.ogg"),
         false,
         prefix + QStringLiteral("Unsupported audio format .ogg. Choose WAV, MP3, M4A, AAC, AIFF, CAF or FLAC."),
         true},
        {"no extension", QStringLiteral("audio/en-digits-1.wav"), QStringLiteral("notes"), false,
         prefix + QStringLiteral("Unsupported audio format. Choose WAV, MP3, M4A, AAC, AIFF, CAF or FLAC."),
         true},
        {"undecodable", QString(), QStringLiteral("broken.wav"), false,
         prefix + QStringLiteral("Could not read the audio file: "), false},
        {"no speech", QStringLiteral("audio/en-digits-1.wav"), QStringLiteral("talk.WAV"), true,
         prefix + QStringLiteral("No speech was detected in the audio file."), true},
        {"absurd sample rate", QString(), QStringLiteral("slow.wav"), false,
         prefix + QStringLiteral("Could not read the audio file: The audio's sample rate of 1 Hz is not usable"),
         false, oneHertzWav()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh harness per case, so each case has its own home, stored transcript and model.
        ControllerHarness harness;
        const QByteArray before = storeEarlierTranscript();
        if (c.silentEngine) {
            // Every segment comes back as whitespace, so all are dropped and the run reports no
            // speech.
            harness.whisper().respond = [](const std::vector<float>&) {
                return EngineOutput{QStringLiteral(" \n "), QStringLiteral("en")};
            };
        }
        // Used as-is for written bytes; copyAs returns the same path for copied fixtures.
        QString path = harness.home.path() + QLatin1Char('/') + c.as;
        if (c.file.isEmpty()) {
            QFile garbage(path);
            ASSERT_TRUE(garbage.open(QIODevice::WriteOnly));
            garbage.write(c.bytes);
        } else {
            path = copyAs(harness, c.file, c.as);
        }
        auto model = harness.makeModel();
        // Confirms the planted transcript was restored, so the later equalities prove it survived.
        ASSERT_EQ(model->transcript(), QStringLiteral("earlier words"));

        model->transcribeAudioFile(path);
        ASSERT_TRUE(waitUntil([&] { return !model->isTranscribingAudioFile(); }));
        ASSERT_TRUE(model->errorBanner());
        if (c.exact) {
            EXPECT_EQ(*model->errorBanner(), c.banner);
        } else {
            EXPECT_TRUE(model->errorBanner()->startsWith(c.banner)) << model->errorBanner()->toStdString();
            // Longer than the given start, so the decoder's own words were appended.
            EXPECT_GT(model->errorBanner()->size(), c.banner.size());
        }
        EXPECT_EQ(model->audioFileStatus(), std::nullopt);
        EXPECT_EQ(model->audioFileProgress(), std::nullopt);
        EXPECT_EQ(model->transcript(), QStringLiteral("earlier words"));
        EXPECT_EQ(model->rawSegments(), QStringList{QStringLiteral("earlier words")});
        // A save the failed run had scheduled would have written by now.
        ASSERT_TRUE(outlastTimersOf(AppModel::transcriptSaveDelay));
        EXPECT_EQ(storedTranscriptBytes(), before);
    }
}

TEST(AppModelAudioFile, ACommittedRunReplacesTheTranslationAndUnloadReleasesTheTranslator)
{
    ControllerHarness harness;
    // The catalog variable stays set for the test's lifetime and points at a catalog published in
    // the harness home.
    const ScopedEnvironment catalog{
        "ORVANE_MARIAN_CATALOG",
        TranslationTestHome::publishCatalog(harness.home.path(), nullptr, {}).toLocal8Bit()};
    TranslationTestHome::installModels({"en-es"});
    // An earlier transcript with a Spanish translation, so its replacement can be seen.
    TranslationTestHome::storeTranscript({"earlier words"}, "palabras anteriores",
                                         TranslationTarget::spanish, "en");
    // Spanish is chosen as the target in settings before the model is built and reads them.
    harness.settings->setValue("translationTarget", TranslationTarget(TranslationTarget::spanish).rawValue());
    int calls = 0;
    // Two segments carry text and the rest are empty and dropped, so the transcript becomes two
    // lines.
    harness.whisper().respond = [&calls](const std::vector<float>&) {
        ++calls;
        const QString text = calls == 1 ? QStringLiteral("three seven.")
            : calls == 2                ? QStringLiteral("five")
                                        : QString();
        return EngineOutput{text, std::nullopt};
    };
    auto model = harness.makeModel();
    ASSERT_EQ(model->translatedTranscript(), QStringLiteral("palabras anteriores"));

    model->transcribeAudioFile(Fixtures::path(QStringLiteral("audio/en-segments-30s.wav")));
    ASSERT_TRUE(waitUntil([&] { return !model->isTranscribingAudioFile(); }));
    // The old translation goes with the old transcript; the new segments are translated in order.
    ASSERT_TRUE(waitUntil([&] { return model->translatedTranscript() == "tres siete.\ncinco"; }, 20000))
        << model->translatedTranscript().toStdString();
    EXPECT_EQ(model->transcript(), QStringLiteral("three seven.\nfive"));
    // No reply reported a language, and the earlier transcript's "en" did not carry over.
    EXPECT_EQ(model->detectedLanguage(), std::nullopt);
    // Unloading waits until no translation is pending, so the check below sees the finished
    // translation.
    ASSERT_TRUE(waitUntil([&] { return model->translationPending() == 0; }));
    ASSERT_TRUE(model->isTranslatorLoaded());

    model->unloadAllModels();
    ASSERT_TRUE(waitUntil([&] { return model->savedMessage() == QStringLiteral("Models unloaded"); }));
    EXPECT_FALSE(model->isTranslatorLoaded());
    EXPECT_FALSE(model->isEngineLoaded());
    // Unloading frees the translator but leaves its model installed and the translated text in
    // place.
    EXPECT_EQ(model->translationStates().at(TranslationEngineID::marian).kind, ModelState::installed);
    EXPECT_EQ(model->translatedTranscript(), QStringLiteral("tres siete.\ncinco"));
}

TEST(AppModelAudioFile, EngineFailureOnASegmentDiscardsTheRun)
{
    ControllerHarness harness;
    harness.whisper().holdTranscriptions = true;
    auto model = harness.makeModel();

    model->transcribeAudioFile(Fixtures::path(QStringLiteral("audio/en-segments-30s.wav")));
    // The first segment is released normally and the second fails, so one segment had already
    // finished.
    ASSERT_TRUE(waitUntil([&] { return harness.whisper().heldCount() == 1; }));
    harness.whisper().finishNext();
    ASSERT_TRUE(waitUntil([&] { return harness.whisper().heldCount() == 1; }));
    harness.whisper().failNext(std::make_exception_ptr(std::runtime_error("decoder crashed")));

    ASSERT_TRUE(waitUntil([&] { return !model->isTranscribingAudioFile(); }));
    EXPECT_EQ(model->errorBanner(), QStringLiteral("Could not transcribe the audio file: decoder crashed"));
    // The finished first segment is discarded with the rest; nothing of the run is committed.
    EXPECT_TRUE(model->rawSegments().isEmpty());
    EXPECT_TRUE(model->transcript().isEmpty());
}

TEST(AppModelAudioFile, CancellingStopsAtOnceAndAStaleRunLeavesTheNextOneAlone)
{
    ControllerHarness harness;
    FakeSpeechEngine& engine = harness.whisper();
    engine.holdTranscriptions = true;
    engine.respond = [](const std::vector<float>&) {
        return EngineOutput{QStringLiteral("second file"), QStringLiteral("en")};
    };
    const QByteArray before = storeEarlierTranscript();
    auto model = harness.makeModel();

    model->transcribeAudioFile(Fixtures::path(QStringLiteral("audio/en-segments-30s.wav")));
    ASSERT_TRUE(waitUntil([&] { return engine.heldCount() == 1; }));
    // Cancelling ends the run in the call itself, although the engine still holds its segment.
    model->cancelAudioFileTranscription();
    EXPECT_FALSE(model->isTranscribingAudioFile());
    EXPECT_EQ(model->audioFileStatus(), std::nullopt);
    EXPECT_EQ(model->audioFileProgress(), std::nullopt);
    EXPECT_EQ(model->savedMessage(), QStringLiteral("File transcription canceled"));

    // A new run starts while the cancelled one still waits for its segment.
    const QString name = QStringLiteral("en-digits-1.wav");
    model->transcribeAudioFile(Fixtures::path(QStringLiteral("audio/") + name));
    // Two held calls: the cancelled run's segment and the new run's first one.
    ASSERT_TRUE(waitUntil([&] { return engine.heldCount() == 2; }));
    // Releases the cancelled run's call, the one held first.
    engine.finishNext();
    // The cancelled run has taken its answer and ended.
    ASSERT_TRUE(runQueuedWork());
    EXPECT_EQ(model->savedMessage(), QStringLiteral("File transcription canceled"));
    EXPECT_TRUE(model->isTranscribingAudioFile());
    EXPECT_EQ(model->audioFileStatus(), transcribingStatus(name, 1, 1));
    EXPECT_EQ(model->transcript(), QStringLiteral("earlier words"));
    // Nothing of the cancelled run is shown.
    EXPECT_EQ(model->shownTranscript(), QStringLiteral("earlier words"));
    EXPECT_EQ(storedTranscriptBytes(), before);

    // Releases the new run's only segment.
    engine.finishNext();
    ASSERT_TRUE(waitUntil([&] { return !model->isTranscribingAudioFile(); }));
    EXPECT_EQ(model->rawSegments(), QStringList{QStringLiteral("second file")});
    EXPECT_EQ(model->savedMessage(), QStringLiteral("Transcribed ") + name);
    // Both runs' calls reached the engine, each recording its language argument.
    EXPECT_EQ(engine.transcribedLanguages.size(), 2u);
}

TEST(AppModelAudioFile, ADownloadStartedByARunOutlivesItsCancellation)
{
    ControllerHarness harness;
    // The engine is not installed, so the run must download it first.
    harness.installed[turbo] = false;
    HeldInstall download;
    // HeldInstall lets the test report progress and finish the download by hand; finishing marks
    // the engine installed in the harness.
    download.setOnInstalled([&harness](EngineID id) { harness.installed[id] = true; });
    AppModelServices services = harness.services();
    services.installEngine = download.installer();
    AppModel model(services);

    model.transcribeAudioFile(Fixtures::path(QStringLiteral("audio/en-digits-1.wav")));
    EXPECT_EQ(model.audioFileStatus(), turbo.downloadMessage());
    // While downloading there is no speech activity, only the download status.
    EXPECT_EQ(model.speechActivity(), std::nullopt);
    download.report(0.4);
    EXPECT_EQ(model.audioFileProgress(), std::optional(0.4));
    EXPECT_EQ(model.audioFileStatus(), turbo.downloadMessage());

    model.cancelAudioFileTranscription();
    // After cancelling, the run shows no progress, but the engine state still follows the
    // download: 0.6 of 1,625 MB is 975 MB.
    download.report(0.6);
    EXPECT_EQ(model.audioFileProgress(), std::nullopt);
    EXPECT_EQ(model.engineStates().at(turbo), ModelState::installingAt(0.6, "975 of 1,625 MB"));

    download.finish();
    ASSERT_TRUE(waitUntil([&] { return model.engineStates().at(turbo).kind == ModelState::installed; }));
    // The cancelled run has seen the download end and stopped there.
    ASSERT_TRUE(runQueuedWork());
    EXPECT_TRUE(harness.installed[turbo]);
    EXPECT_EQ(harness.whisper().loadCount, 0);
    EXPECT_FALSE(model.isTranscribingAudioFile());
    EXPECT_EQ(model.audioFileStatus(), std::nullopt);
    EXPECT_EQ(model.savedMessage(), QStringLiteral("File transcription canceled"));
    EXPECT_EQ(model.errorBanner(), std::nullopt);
}

TEST(AppModelAudioFile, IsIgnoredWhileAnotherRunOrListeningIsUnderWay)
{
    ControllerHarness harness;
    harness.whisper().holdTranscriptions = true;
    auto model = harness.makeModel();
    const QString path = Fixtures::path(QStringLiteral("audio/en-digits-1.wav"));

    model->transcribeAudioFile(path);
    ASSERT_TRUE(waitUntil([&] { return harness.whisper().heldCount() == 1; }));
    // Snapshot of the running status, compared after the refused call.
    const std::optional<QString> status = model->audioFileStatus();
    // Refused in the call itself: a run would show its status at once.
    model->transcribeAudioFile(Fixtures::path(QStringLiteral("audio/en-digits-2.wav")));
    EXPECT_EQ(model->audioFileStatus(), status);
    EXPECT_EQ(harness.whisper().heldCount(), 1);
    harness.whisper().finishNext();
    ASSERT_TRUE(waitUntil([&] { return !model->isTranscribingAudioFile(); }));
    const QString transcript = model->transcript();

    // Later calls are no longer held, so listening runs freely.
    harness.whisper().holdTranscriptions = false;
    model->listen();
    ASSERT_TRUE(waitUntil([&] { return model->phase() == AppModel::Phase::listening; }));
    // While listening, the call starts no run and leaves the transcript alone.
    model->transcribeAudioFile(path);
    EXPECT_FALSE(model->isTranscribingAudioFile());
    EXPECT_EQ(model->audioFileStatus(), std::nullopt);
    EXPECT_EQ(model->transcript(), transcript);
}

TEST(AppModelAudioFile, IsIgnoredWhileAnExportRunsAndKeepsTheBannerShown)
{
    ControllerHarness harness;
    storeEarlierTranscript();
    // Loading fails, so ensureEngineLoaded throws and leaves an error banner to keep.
    harness.whisper().loadFailure = std::make_exception_ptr(std::runtime_error("weights corrupt"));
    // The promise stays unfinished, so the save-location question stays open and the save stays
    // under way.
    auto chosen = std::make_shared<QPromise<std::optional<AppModelServices::SaveLocation>>>();
    chosen->start();
    AppModelServices services = harness.services();
    services.chooseSaveLocation = [chosen](QString, QList<ExportChoice>)
        -> QCoro::Task<std::optional<AppModelServices::SaveLocation>> {
        QFuture<std::optional<AppModelServices::SaveLocation>> answer = chosen->future();
        co_return co_await answer;
    };
    AppModel model(services);
    EXPECT_THROW(TestSupport::blockingWait(model.ensureEngineLoaded()), EngineError);
    const std::optional<QString> banner = model.errorBanner();
    ASSERT_TRUE(banner);

    QCoro::Task<> saving = model.saveTranscript();
    // saveTranscript is waiting for the location answer, so isSaving is true while the file run is
    // attempted.
    ASSERT_TRUE(waitUntil([&] { return model.isSaving(); }));
    model.transcribeAudioFile(Fixtures::path(QStringLiteral("audio/en-digits-1.wav")));
    EXPECT_FALSE(model.isTranscribingAudioFile());
    EXPECT_EQ(model.audioFileStatus(), std::nullopt);
    // The refused call does not clear the banner.
    EXPECT_EQ(model.errorBanner(), banner);

    // No location is given, so the save ends without writing and the restored transcript stands.
    chosen->addResult(std::nullopt);
    chosen->finish();
    TestSupport::blockingWait(std::move(saving));
    EXPECT_EQ(model.transcript(), QStringLiteral("earlier words"));
}

TEST(AppModelAudioFile, TranscribesARealFileWithTheWhisperModel)
{
    ControllerHarness harness;
    AppPaths::ensureDirectories();
    // A small Whisper model fixture is copied into the model directory for the real ModelStore to
    // find.
    const QString folder = AppPaths::whisperDirectory() + QStringLiteral("/whisper-tiny-digits");
    ASSERT_TRUE(QDir().mkpath(folder));
    for (const QString& file : {QStringLiteral("config.json"), QStringLiteral("generation_config.json"),
                                QStringLiteral("preprocessor_config.json"),
                                QStringLiteral("tokenizer.json"), QStringLiteral("model.safetensors")}) {
        ASSERT_TRUE(QFile::copy(Fixtures::path(QStringLiteral("whisper-tiny-digits/") + file),
                                folder + QLatin1Char('/') + file));
    }
    AppModelServices services = harness.services();
    // Real install check and engine instead of the fake, so the fixture model is loaded and run.
    services.isEngineInstalled = [](EngineID id) { return ModelStore::isInstalled(id); };
    services.makeEngine = [](EngineID id) { return ModelStore::makeEngine(id); };
    AppModel model(services);

    model.transcribeAudioFile(Fixtures::path(QStringLiteral("audio/en-digits-3.wav")));
    // Up to two minutes, since a real model loads and runs here.
    ASSERT_TRUE(waitUntil([&] { return !model.isTranscribingAudioFile(); }, 120000));
    EXPECT_EQ(model.errorBanner(), std::nullopt);
    EXPECT_EQ(model.transcript().toLower(), QStringLiteral("nine eight seven six five four"));
    EXPECT_EQ(model.detectedLanguage(), QStringLiteral("en"));
    // The engine was loaded for the run, so turbo's state reads ready.
    EXPECT_EQ(model.engineStates().at(turbo).kind, ModelState::ready);
}

// An engine that takes several segments at once gets them together, and the status, preview
// and progress move a batch at a time; every text keeps its own segment's place in the file.
TEST(AppModelAudioFile, SegmentsGoToAnEngineInTheBatchesItAsksFor)
{
    ControllerHarness harness;
    FakeSpeechEngine& engine = harness.whisper();
    engine.holdTranscriptions = true;
    // The engine takes batches; batchFrom gives how many segments from a start index fit in one
    // batch for this limit.
    engine.batchSeconds = 8;
    int calls = 0;
    engine.respond = [&calls](const std::vector<float>&) {
        return EngineOutput{QStringLiteral("text %1").arg(++calls), QStringLiteral("en")};
    };
    auto model = harness.makeModel();
    const QString name = QStringLiteral("en-segments-30s.wav");
    const AudioFileTranscriber file = AudioFileTranscriber::open(Fixtures::path(QStringLiteral("audio/") + name));
    std::vector<int> batches;
    // Each batch starts where the last ended: sizes 2, 3 and 1 would start at 0, 2 and 5.
    for (int first = 0; first < file.segmentCount(); first += batches.back())
        batches.push_back(file.batchFrom(first, engine.batchSeconds));
    // More than one batch but fewer than six, so at least one batch holds several segments.
    ASSERT_GT(batches.size(), 1u);
    ASSERT_LT(batches.size(), size_t(segmentsInLongFile));

    model->transcribeAudioFile(Fixtures::path(QStringLiteral("audio/") + name));
    int done = 0;
    for (const int batch : batches) {
        SCOPED_TRACE(done);
        // A whole batch is held at once, as one request.
        ASSERT_TRUE(waitUntil([&] { return engine.heldCount() == batch; }));
        // The status names the batch's last segment, e.g. done 2 and batch 3 give "5 of 6", while
        // progress still counts only finished segments, done / 6.
        EXPECT_EQ(model->audioFileStatus(), transcribingStatus(name, done + batch, segmentsInLongFile));
        EXPECT_EQ(model->audioFileProgress(), std::optional(double(done) / segmentsInLongFile));
        for (int i = 0; i < batch; ++i) engine.finishNext();
        done += batch;
        // The preview holds done texts, so done - 1 line breaks, unless the last batch already
        // ended the run and cleared it.
        ASSERT_TRUE(waitUntil([&] {
            return !model->isTranscribingAudioFile() || model->audioFilePreview().count(QLatin1Char('\n')) == done - 1;
        }));
    }
    ASSERT_TRUE(waitUntil([&] { return !model->isTranscribingAudioFile(); }));
    QStringList texts;
    QList<std::optional<SegmentTime>> times;
    for (int i = 0; i < segmentsInLongFile; ++i) {
        texts << QStringLiteral("text %1").arg(i + 1);
        // Texts follow segment order even when sent together, each with its own segment's range.
        times << SegmentTime{file.segmentTimes()[size_t(i)], std::nullopt};
    }
    EXPECT_EQ(model->rawSegments(), texts);
    EXPECT_EQ(model->segmentTimes(), times);
    // The engine never held more at once than the largest batch.
    EXPECT_EQ(engine.mostHeld, *std::max_element(batches.begin(), batches.end()));
}
