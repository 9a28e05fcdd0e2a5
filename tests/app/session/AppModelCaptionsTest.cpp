/*
 * Tests that the caption text shows the last two transcript segments and, while a translation
 * target is set, the last two lines of the translation. The captions are checked in two
 * situations: a transcript stored before the model is built, and a live segment followed by a
 * Clear. The stored transcript and the translationTarget setting must both be in place before
 * makeModel is called, because the model is checked straight after it is built.
 */
#include "ListeningTestSupport.h"
#include "TranslationTestHome.h"

#include <gtest/gtest.h>

using namespace ListeningTest;

// The caption window shows the newest two segments and, while translation is on, the newest two
// lines of the translation.
TEST(AppModelCaptions, TheNewestTwoSegmentsAndTheirTranslation)
{
    // Each case names a stored transcript, its translation and target, and the two caption strings
    // expected from it.
    struct Case {
        const char* name;
        QStringList segments;
        QString translation;
        TranslationTarget target;
        QString caption;
        QString captionTranslation;
    };
    // With three segments, the first segment and the first translation line drop out. With the
    // target off, the caption still shows the segments while the translation caption stays empty.
    const std::vector<Case> cases{
        {"three", {"one", "two", "three"}, "uno\ndos\ntres", TranslationTarget::spanish,
         "two\nthree", "dos\ntres"},
        {"one", {"one"}, "uno", TranslationTarget::spanish, "one", "uno"},
        {"off", {"one", "two", "three"}, QString(), TranslationTarget::off, "two\nthree", ""},
        {"empty", {}, QString(), TranslationTarget::spanish, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ControllerHarness harness;
        TranslationTestHome::storeTranscript(c.segments, c.translation, c.target, "en");
        harness.settings->setValue("translationTarget", c.target.rawValue());
        auto model = harness.makeModel();
        EXPECT_EQ(model->captionText(), c.caption);
        EXPECT_EQ(model->captionTranslation(), c.captionTranslation);
    }
}

TEST(AppModelCaptions, FollowNewSegmentsAndEmptyWithAClear)
{
    ControllerHarness harness;
    TranslationTestHome::storeTranscript({"one", "two"}, QString(), TranslationTarget::off, "en");
    // The fake engine answers any audio with "three", so the spoken segment becomes the third one
    // after the two stored ones.
    harness.whisper().respond = [](const std::vector<float>&) {
        return EngineOutput{QStringLiteral("three"), QStringLiteral("en")};
    };
    auto model = harness.makeModel();
    ASSERT_TRUE(startListening(*model));
    speak(*harness.capture(Channel::system), 2.0);
    ASSERT_TRUE(waitUntil([&] { return model->segmentCount() == 3; }));
    EXPECT_EQ(model->captionText(), QStringLiteral("two\nthree"));

    // Stopping and waiting for idle comes before the Clear, because clearTranscript is refused
    // while listening or paused.
    model->stop();
    ASSERT_TRUE(waitUntil([&] { return model->phase() == Phase::idle; }));
    model->clearTranscript();
    EXPECT_EQ(model->captionText(), QString());
}
