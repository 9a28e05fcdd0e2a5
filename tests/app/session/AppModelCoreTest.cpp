/*
 * Tests the model's settings, transcript persistence, Clear and Undo, and status message. It
 * covers which keys and fallbacks are read and that every choice is written back. It covers when
 * and how often the transcript document is saved, and which stored text and translation come back
 * at the next start. It also covers how an unreadable or oversized document is handled.
 * storeDocument writes a snapshot through TranscriptStore before the model is built, so the model
 * restores from that file. Timing tests measure with QElapsedTimer and leave room for timers that
 * fire up to 5% early.
 */
#include "ListeningTestSupport.h"

#include "core/support/AppPaths.h"
#include "core/transcript/TranscriptStore.h"
#include "support/FileWrites.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTimer>

#include <algorithm>
#include <numeric>
#include <vector>

#include <gtest/gtest.h>

using namespace ListeningTest;

namespace {

// The support directory is created first because the save writes the document inside it. The
// detected language is always "en" and savedAt is the current time. times defaults to an empty
// list.
void storeDocument(const QStringList& segments, const QString& transcript,
                   const QString& translation, const QString& target,
                   const QList<std::optional<SegmentTime>>& times = {})
{
    QDir().mkpath(AppPaths::supportDirectory());
    TranscriptSnapshot snapshot;
    snapshot.rawSegments = segments;
    snapshot.transcript = transcript;
    snapshot.translation = translation;
    snapshot.target = target;
    snapshot.detectedLanguage = QStringLiteral("en");
    snapshot.savedAt = QDateTime::currentDateTimeUtc();
    snapshot.segmentTimes = times;
    ASSERT_EQ(TranscriptStore::save(snapshot, AppPaths::transcriptFile()), TranscriptStore::SaveResult::saved);
}

} // namespace

TEST(AppModelCore, SettingsAreReadUnderTheirKeysWithTheirFallbacks)
{
    struct Case {
        std::map<QString, QVariant> stored;
        AudioSource source;
        double fontScale;
        TranslationTarget target;
    };
    // Font scales are rounded to one decimal and kept between 0.8 and 1.6, and 0.0 or a
    // non-numeric value falls back to 1.0. For example, 1.26 reads as 1.3, 0.3 as 0.8 and 7.5 as
    // 1.6. Raw values must match exactly, so "Both" falls back to system and an unknown target
    // falls back to off.
    const std::vector<Case> cases{
        {{}, AudioSource::system, 1.0, TranslationTarget::off},
        {{{"audioSource", "microphone"}, {"fontScale", 0.0}, {"translationTarget", "spanish"}},
         AudioSource::microphone, 1.0, TranslationTarget::spanish},
        {{{"audioSource", "both"}, {"fontScale", 1.26}, {"translationTarget", "klingon"}},
         AudioSource::both, 1.3, TranslationTarget::off},
        {{{"audioSource", "Both"}, {"fontScale", 0.3}}, AudioSource::system, 0.8,
         TranslationTarget::off},
        {{{"audioSource", "system"}, {"fontScale", 7.5}}, AudioSource::system, 1.6,
         TranslationTarget::off},
        {{{"fontScale", "large"}}, AudioSource::system, 1.0, TranslationTarget::off},
    };
    for (const Case& c : cases) {
        ControllerHarness harness;
        for (const auto& [key, value] : c.stored) harness.settings->setValue(key, value);
        // The language and engine settings are the same in every case.
        harness.settings->setValue("sourceLanguage", "japanese");
        harness.settings->setValue("selectedEngine", "whisperTurbo");
        auto model = harness.makeModel();
        SCOPED_TRACE(c.source.rawValue().toStdString() + " " + std::to_string(c.fontScale));
        EXPECT_EQ(model->audioSource(), c.source);
        EXPECT_DOUBLE_EQ(model->fontScale(), c.fontScale);
        EXPECT_EQ(model->translationTarget(), c.target);
        EXPECT_EQ(model->language(), LanguageChoice::japanese);
        EXPECT_EQ(model->selectedEngine(), EngineID::whisperTurbo);
    }
}

TEST(AppModelCore, ChoicesAreStoredOnEveryAssignment)
{
    ControllerHarness harness;
    auto model = harness.makeModel();
    // Clearing after the model is built leaves only what the setters below write.
    harness.settings->clear();

    // Unchanged values are written too.
    model->setAudioSource(model->audioSource());
    model->setSelectedEngine(model->selectedEngine());
    model->setLanguage(model->language());
    EXPECT_EQ(harness.settings->value("audioSource").toString(), model->audioSource().rawValue());
    EXPECT_EQ(harness.settings->value("selectedEngine").toString(),
              model->selectedEngine().rawValue());
    EXPECT_EQ(harness.settings->value("sourceLanguage").toString(), model->language().rawValue());

    model->setAudioSource(AudioSource::both);
    model->setLanguage(LanguageChoice::korean);
    EXPECT_EQ(harness.settings->value("audioSource").toString(), QStringLiteral("both"));
    EXPECT_EQ(harness.settings->value("sourceLanguage").toString(), QStringLiteral("korean"));

    // What the next start reads.
    auto next = harness.makeModel();
    EXPECT_EQ(next->audioSource(), AudioSource::both);
    EXPECT_EQ(next->language(), LanguageChoice::korean);
}

TEST(AppModelCore, QuittingRightAfterASegmentSavesItAndTheNextStartRestoresIt)
{
    ControllerHarness harness;
    harness.whisper().respond = [](const std::vector<float>&) {
        return EngineOutput{QStringLiteral("the last words"), QStringLiteral("de")};
    };
    {
        auto model = harness.makeModel();
        ASSERT_TRUE(startListening(*model));
        speak(*harness.capture(Channel::system), 2.0);
        ASSERT_TRUE(waitUntil([&] { return model->segmentCount() == 1; }));
        // Within the 350 ms of the delayed save: only the quit notice writes the document.
        EXPECT_FALSE(QFileInfo::exists(AppPaths::transcriptFile()));
        // aboutToQuit is a private signal; the meta-object can still raise it.
        QMetaObject::invokeMethod(QCoreApplication::instance(), "aboutToQuit",
                                  Qt::DirectConnection);
        EXPECT_TRUE(QFileInfo::exists(AppPaths::transcriptFile()));
    }

    // The new model on the same harness restores the segment, the transcript and the detected
    // language, and starts idle.
    auto restarted = harness.makeModel();
    EXPECT_EQ(restarted->rawSegments(), QStringList{"the last words"});
    EXPECT_EQ(restarted->transcript(), QStringLiteral("the last words"));
    EXPECT_EQ(restarted->segmentCount(), 1);
    EXPECT_EQ(restarted->detectedLanguage(), QStringLiteral("de"));
    EXPECT_EQ(restarted->phase(), Phase::idle);
}

TEST(AppModelCore, ABurstOfChangesIsWrittenOnce350msAfterTheLast)
{
    ControllerHarness harness;
    ASSERT_TRUE(QDir().mkpath(AppPaths::supportDirectory()));
    // FileWrites counts the writes made to the transcript file.
    FileWrites writes(AppPaths::transcriptFile());
    ASSERT_TRUE(writes.watching());
    auto model = harness.makeModel();
    ASSERT_TRUE(startListening(*model));

    QElapsedTimer clock;
    clock.start();
    std::vector<qint64> changes;
    // Runs out once the save promised after the last change is due, coarse timers included.
    QTimer due;
    due.setSingleShot(true);
    due.setTimerType(Qt::PreciseTimer);
    QObject::connect(model.get(), &AppModel::segmentCountChanged, [&] {
        changes.push_back(clock.elapsed());
        // Each new segment restarts a 400 ms timer, 50 ms past the 350 ms save delay. The timer
        // running out therefore marks when the save for the last change should have happened.
        due.start(400);
    });
    // Three utterances of different lengths (the fake engine names the length) at once: three
    // segments a few turns of the event loop apart.
    FakeLiveCapture& capture = *harness.capture(Channel::system);
    for (double seconds : {2.0, 2.5, 3.0}) speak(capture, seconds);
    qint64 firstWriteSeen = -1;
    // The wait ends when all three segments exist, a write has been seen, and the timer started by
    // the last change has run out.
    ASSERT_TRUE(waitUntil([&] {
        if (firstWriteSeen < 0 && writes.count() > 0) firstWriteSeen = clock.elapsed();
        return model->segmentCount() == 3 && firstWriteSeen >= 0 && !due.isActive();
    }, 20000)) << model->segmentCount() << " segments, " << writes.count() << " writes";

    const std::optional<TranscriptSnapshot> stored = TranscriptStore::load(AppPaths::transcriptFile());
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->rawSegments, model->rawSegments());
    EXPECT_EQ(stored->target, QStringLiteral("off"));
    // A timer may run out up to 5% early, never sooner.
    EXPECT_GE(firstWriteSeen - changes.back(), 332) << "written too soon after the last change";
    std::vector<qint64> gaps(changes.size());
    // adjacent_difference puts the first value itself in gaps[0], so only the gaps from the second
    // element on are real intervals.
    std::adjacent_difference(changes.begin(), changes.end(), gaps.begin());
    // A gap of 332 ms or more could let the save run between segments, so such a run does not test
    // the one-write rule.
    if (*std::max_element(gaps.begin() + 1, gaps.end()) >= 332)
        GTEST_SKIP() << "the segments came too far apart to be one burst";
    EXPECT_EQ(writes.count(), 1);
}

TEST(AppModelCore, TheStoredTranslationIsRestoredOnlyForTheSameTarget)
{
    for (const char* target : {"spanish", "french"}) {
        SCOPED_TRACE(target);
        ControllerHarness harness;
        storeDocument({"one", "two"}, "one\ntwo", "uno\ndos", "spanish");
        harness.settings->setValue("translationTarget", target);
        auto model = harness.makeModel();
        EXPECT_EQ(model->transcript(), QStringLiteral("one\ntwo"));
        EXPECT_EQ(model->segmentCount(), 2);
        // The stored Spanish translation comes back only when the target is still spanish. With
        // french, the translated transcript is empty.
        EXPECT_EQ(model->translatedTranscript(),
                  QString(target == QStringLiteral("spanish") ? "uno\ndos" : ""));
    }
}

TEST(AppModelCore, AnOlderDocumentWithoutSegmentsRestoresAsOneSegment)
{
    ControllerHarness harness;
    // An empty segment list with a transcript stands for a document saved before segments were
    // kept.
    storeDocument({}, "said before\nand after", QString(), "off");
    auto model = harness.makeModel();
    // The whole transcript, newline included, becomes the single segment.
    EXPECT_EQ(model->rawSegments(), QStringList{"said before\nand after"});
    EXPECT_EQ(model->segmentCount(), 1);
}

TEST(AppModelCore, ClearingIsRefusedWhileActiveAndOtherwiseDeletesTheDocument)
{
    ControllerHarness harness;
    storeDocument({"kept"}, "kept", QString(), "off");
    auto model = harness.makeModel();
    ASSERT_TRUE(startListening(*model));
    model->pause();
    ASSERT_TRUE(waitUntil([&] { return model->phase() == Phase::paused; }));
    // While paused, Clear leaves the transcript unchanged.
    model->clearTranscript();
    EXPECT_EQ(model->transcript(), QStringLiteral("kept"));

    model->stop();
    ASSERT_TRUE(waitUntil([&] { return model->phase() == Phase::idle; }));
    // The test waits until the stop has called the harness's save chooser once before clearing.
    ASSERT_TRUE(waitUntil([&] { return harness.saveChooserCalls == 1; }));
    model->clearTranscript();
    EXPECT_EQ(model->transcript(), QString());
    EXPECT_TRUE(model->rawSegments().isEmpty());
    EXPECT_EQ(model->segmentCount(), 0);
    EXPECT_FALSE(model->hasTranscriptText());
    // A save still pending from before the Clear would have written the document by now.
    ASSERT_TRUE(outlastTimersOf(AppModel::transcriptSaveDelay));
    EXPECT_FALSE(QFileInfo::exists(AppPaths::transcriptFile()));
}

// Undo brings back what Clear removed, translation included, and stores it again; a second
// Clear with nothing to clear keeps it. A translation into a target chosen since is not brought
// back.
TEST(AppModelCore, UndoRestoresTheClearedTranscriptAndItsTranslation)
{
    for (const char* targetAfterClear : {"spanish", "off"}) {
        SCOPED_TRACE(targetAfterClear);
        ControllerHarness harness;
        // The first segment carries a time and the second has none, so both forms are checked to
        // survive the Clear and Undo.
        const QList<std::optional<SegmentTime>> times{SegmentTime{{0.5, 1.5}, std::nullopt}, std::nullopt};
        storeDocument({"one", "two"}, "one\ntwo", "uno\ndos", "spanish", times);
        harness.settings->setValue("translationTarget", "spanish");
        auto model = harness.makeModel();
        EXPECT_FALSE(model->canUndoClear());
        EXPECT_EQ(model->segmentTimes(), times);

        model->clearTranscript();
        // The second Clear finds nothing to clear and must not replace what Undo will restore.
        model->clearTranscript();
        // fromRawValue is dereferenced because both names in the loop are valid targets.
        model->setTranslationTarget(*TranslationTarget::fromRawValue(targetAfterClear));
        ASSERT_TRUE(outlastTimersOf(AppModel::transcriptSaveDelay));
        // After the save delay the document is still absent, so the Clear deleted it and nothing
        // wrote it back.
        ASSERT_FALSE(QFileInfo::exists(AppPaths::transcriptFile()));
        ASSERT_TRUE(model->canUndoClear());

        model->undoClear();
        EXPECT_EQ(model->transcript(), QStringLiteral("one\ntwo"));
        EXPECT_EQ(model->rawSegments(), (QStringList{"one", "two"}));
        EXPECT_EQ(model->segmentCount(), 2);
        const bool sameTarget = QString::fromLatin1(targetAfterClear) == "spanish";
        // The translation returns only if the target is the one it was made for.
        EXPECT_EQ(model->translatedTranscript(), QString(sameTarget ? "uno\ndos" : ""));
        EXPECT_FALSE(model->canUndoClear());
        // The restored transcript is saved again after the delay, so the test waits up to 2000 ms
        // for the file.
        ASSERT_TRUE(waitUntil([] { return QFileInfo::exists(AppPaths::transcriptFile()); }, 2000));
        const std::optional<TranscriptSnapshot> stored =
            TranscriptStore::load(AppPaths::transcriptFile());
        ASSERT_TRUE(stored);
        EXPECT_EQ(stored->rawSegments, (QStringList{"one", "two"}));
        // Where each segment was spoken comes back with it.
        EXPECT_EQ(model->segmentTimes(), times);
        EXPECT_EQ(stored->segmentTimes, times);
    }
}

// The next change ends the undo: a new segment after the Clear stays, and Undo does nothing.
TEST(AppModelCore, UndoClearEndsWithTheNextChangeAndWaitsWhileListening)
{
    ControllerHarness harness;
    storeDocument({"old words"}, "old words", QString(), "off");
    harness.whisper().respond = [](const std::vector<float>&) {
        return EngineOutput{QStringLiteral("new words"), QStringLiteral("en")};
    };
    auto model = harness.makeModel();
    // Clear on an idle model enables Undo.
    model->clearTranscript();
    ASSERT_TRUE(model->canUndoClear());

    ASSERT_TRUE(startListening(*model));
    // Listening is no change to the text, but nothing is restored under it.
    EXPECT_FALSE(model->canUndoClear());
    model->undoClear();
    EXPECT_EQ(model->transcript(), QString());

    speak(*harness.capture(Channel::system), 2.0);
    ASSERT_TRUE(waitUntil([&] { return model->segmentCount() == 1; }));
    model->stop();
    ASSERT_TRUE(waitUntil([&] { return model->phase() == Phase::idle; }));
    // After a new segment, Undo stays off, and calling it leaves the new text in place.
    EXPECT_FALSE(model->canUndoClear());
    model->undoClear();
    EXPECT_EQ(model->transcript(), QStringLiteral("new words"));
    EXPECT_EQ(model->rawSegments(), QStringList{"new words"});
}

TEST(AppModelCore, TheStatusMessageLasts3sFromTheLastCopy)
{
    ControllerHarness harness;
    storeDocument({"copy me"}, "copy me", QString(), "off");
    auto model = harness.makeModel();
    QElapsedTimer clock;
    clock.start();
    std::vector<qint64> cleared;
    // Only the moments when the message is removed are recorded.
    QObject::connect(model.get(), &AppModel::savedMessageChanged, [&] {
        if (!model->savedMessage()) cleared.push_back(clock.elapsed());
    });
    model->copyTranscript();
    EXPECT_EQ(harness.clipboard, QStringLiteral("copy me"));
    EXPECT_EQ(model->savedMessage(), QStringLiteral("Copied to clipboard"));
    // The second copy comes a second later, while the first message still stands.
    ASSERT_TRUE(waitUntil([&] { return clock.elapsed() >= 1000; }));
    // A clearing before the second copy would mean the first message had already run out, and the
    // timing below would then say nothing.
    ASSERT_TRUE(cleared.empty()) << "the machine stalled for the whole 3 s";
    const qint64 secondCopy = clock.elapsed();
    model->copyTranscript();
    EXPECT_EQ(model->savedMessage(), QStringLiteral("Copied to clipboard"));
    ASSERT_TRUE(waitUntil([&] { return !model->savedMessage().has_value(); }, 20000));
    // The first clearing after the second copy; a coarse timer may run out up to 5% early, and
    // the clock reads whole milliseconds. A timer left running from the first copy would clear
    // it about 2000 ms after the second.
    const auto after = std::find_if(cleared.begin(), cleared.end(),
                                    [&](qint64 at) { return at >= secondCopy; });
    ASSERT_NE(after, cleared.end());
    // 2800 ms separates a full 3 s timer started by the second copy from a first-copy timer, which
    // would fire about 2000 ms after the second copy.
    EXPECT_GE(*after - secondCopy, 2800);
}

TEST(AppModelCore, AStoredDocumentThatCannotBeOpenedIsMovedAsideAndNeverDeleted)
{
    // body holds the fields without braces so each case can wrap it differently.
    const QByteArray body = R"("rawSegments":["a"],"transcript":"a","translation":"","target":"off")";
    // The truncated case has no closing brace and no savedAt. The invalid case holds bytes that
    // are not valid UTF-8, and the version 7 case is otherwise complete. The last case is one byte
    // over TranscriptStore::maxBytes.
    const std::vector<std::pair<const char*, QByteArray>> cases{
        {"truncated", "{\"version\":1," + body},
        {"invalid UTF-8", "{\"version\":1,\"rawSegments\":[\"\xff\"],\"transcript\":\"\xc3\","
                          "\"translation\":\"\",\"target\":\"off\",\"savedAt\":1}"},
        {"unknown version", "{\"version\":7," + body + ",\"savedAt\":1}"},
        {"over 10 MiB", QByteArray(TranscriptStore::maxBytes + 1, ' ')},
    };
    for (const auto& [name, bytes] : cases) {
        SCOPED_TRACE(name);
        ControllerHarness harness;
        QDir().mkpath(AppPaths::supportDirectory());
        QFile file(AppPaths::transcriptFile());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        file.close();
        {
            auto model = harness.makeModel();
            EXPECT_TRUE(model->transcript().isEmpty());
            ASSERT_TRUE(model->errorBanner().has_value());
            EXPECT_TRUE(model->errorBanner()->startsWith(
                QStringLiteral("The saved transcript could not be opened (")));
            // The quit notice is raised so that any save on quit runs. The moved file must still
            // hold the original bytes afterwards.
            QMetaObject::invokeMethod(QCoreApplication::instance(), "aboutToQuit",
                                      Qt::DirectConnection);
        }
        const QStringList aside = QDir(AppPaths::supportDirectory())
                                      .entryList({QStringLiteral("transcript.json.unreadable-*")});
        // Exactly one file is moved aside under the unreadable name, and it is kept byte for byte.
        ASSERT_EQ(aside.size(), 1);
        QFile kept(AppPaths::supportDirectory() + QLatin1Char('/') + aside.first());
        ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
        EXPECT_EQ(kept.readAll(), bytes);

        // The next start finds nothing to complain about.
        auto next = harness.makeModel();
        // The unreadable document is no longer in place, so the next model raises no banner.
        EXPECT_FALSE(next->errorBanner().has_value());
    }
}

TEST(AppModelCore, ATranscriptOverTheWordLimitKeepsItsLastSavedCopyAndSaysSavingStopped)
{
    ControllerHarness harness;
    // maxWords - 1 words, with trimmed removing the trailing space. The two words of "two more"
    // bring the count to maxWords + 1, over the limit.
    const QString words = QStringLiteral("word ").repeated(TranscriptStore::maxWords - 1).trimmed();
    storeDocument({words}, words, QString(), "off");
    QFile file(AppPaths::transcriptFile());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray saved = file.readAll();
    file.close();

    harness.whisper().respond = [](const std::vector<float>&) {
        return EngineOutput{QStringLiteral("two more"), QStringLiteral("en")};
    };
    auto model = harness.makeModel();
    ASSERT_TRUE(startListening(*model));
    speak(*harness.capture(Channel::system), 2.0);
    ASSERT_TRUE(waitUntil([&] { return model->errorBanner().has_value(); }, 3000));
    EXPECT_TRUE(model->errorBanner()->contains(QStringLiteral("saving it has stopped")));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The file still holds the copy saved before the limit was passed.
    EXPECT_EQ(file.readAll(), saved);
    file.close();

    // Said once: the next segment over the limit leaves the dismissed banner closed.
    model->dismissErrorBanner();
    harness.whisper().respond = [](const std::vector<float>&) {
        return EngineOutput{QStringLiteral("and more"), QStringLiteral("en")};
    };
    speak(*harness.capture(Channel::system), 2.0);
    // The third segment is still added to the model even though it is not saved.
    ASSERT_TRUE(waitUntil([&] { return model->segmentCount() == 3; }));
    // The save that refuses the third segment has run.
    ASSERT_TRUE(outlastTimersOf(AppModel::transcriptSaveDelay));
    EXPECT_FALSE(model->errorBanner().has_value());
}

// No sound server at launch: the controller says so before Listen is pressed, and a start that
// reaches a server clears it.
TEST(AppModelCore, ASilentSoundServerIsToldAtLaunch)
{
    ControllerHarness harness;
    AppModelServices services = harness.services();
    // The reachability check answers false at once, so the issue is raised without any listen.
    services.isSoundServerReachable = [] { return QtFuture::makeReadyFuture(false); };
    AppModel model(services);
    ASSERT_TRUE(waitUntil([&] { return model.soundServerIssue(); }));
    model.listen();
    // The start from the fake captures succeeds, and reaching listening clears the issue.
    ASSERT_TRUE(waitUntil([&] { return model.phase() == AppModel::Phase::listening; }));
    EXPECT_FALSE(model.soundServerIssue());
}
