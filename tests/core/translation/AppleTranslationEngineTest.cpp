/*
 * Tests AppleTranslationEngine against FakeService, which stands in for the system service. Blank
 * input and same-language pairs are answered without calling the service. Other text is trimmed,
 * passed on with short language codes, and the reply is cleaned up. Failures come back as
 * TranslationError, whose kind and description name the language pair.
 */
#include "core/translation/AppleTranslationEngine.h"
#include "core/translation/TranslationError.h"

#include "support/BlockingWait.h"

#include <gtest/gtest.h>

#include <stdexcept>

using L = TranslationLanguage;

namespace {

// Stands in for the system service: answers from a table, fails for "fail".
class FakeService : public SystemTranslationService {
public:
    QStringList calls;
    // Every pair reports installed and prepare does nothing, so only translate decides success or
    // failure in these tests.
    PairStatus status(const QString&, const QString&) override { return PairStatus::installed; }
    void prepare(const QString&, const QString&) override {}
    QString translate(const QString& text, const QString& source, const QString& target) override
    {
        calls << source + QLatin1Char('>') + target + QLatin1Char(':') + text;
        if (text == QLatin1String("fail")) throw std::runtime_error("pair not installed");
        // The spaced reply for a Japanese target lets the test show that the engine removes the
        // blanks between the characters.
        if (target == QLatin1String("ja")) return QStringLiteral("三 七 。");
        return text.toUpper();
    }
};

// Returns the error that the translation throws. If none is thrown, it records a test failure and
// returns a placeholder error.
TranslationError failure(AppleTranslationEngine& engine, const QString& text, L source, L target)
{
    try {
        TestSupport::blockingWait(engine.translate(text, source, target));
    } catch (const TranslationError& error) {
        return error;
    }
    ADD_FAILURE() << "no failure";
    return TranslationError::modelNotInstalled();
}

} // namespace

TEST(AppleTranslationEngine, TranslatesThroughTheServiceWithTheSameCleanUp)
{
    auto service = std::make_shared<FakeService>();
    AppleTranslationEngine engine(service);
    TestSupport::blockingWait(engine.load());
    EXPECT_EQ(TestSupport::blockingWait(engine.translate("  \n ", L::english, L::french)), QString());
    EXPECT_EQ(TestSupport::blockingWait(engine.translate(" hello ", L::english, L::english)), QStringLiteral("hello"));
    // Blank text and a same-language pair never reach the service, and the same-language answer is
    // the input trimmed.
    EXPECT_TRUE(service->calls.isEmpty());

    EXPECT_EQ(TestSupport::blockingWait(engine.translate(" hello\n", L::english, L::chineseSimplified)),
              QStringLiteral("HELLO"));
    EXPECT_EQ(TestSupport::blockingWait(engine.translate("three seven.", L::english, L::japanese)),
              QStringLiteral("三七。"));
    // The service received text that was already trimmed, and chineseSimplified went out as plain
    // "zh".
    EXPECT_EQ(service->calls, (QStringList{"en>zh:hello", "en>ja:three seven."}));
}

TEST(AppleTranslationEngine, FailuresNameThePair)
{
    auto service = std::make_shared<FakeService>();
    AppleTranslationEngine engine(service);
    // Romanian as the source is refused with unsupportedPair. An exception from the service
    // instead becomes appleTranslationFailed, with the exception's message placed after the pair.
    const TranslationError romanian = failure(engine, "unu", L::romanian, L::english);
    EXPECT_EQ(romanian.kind(), TranslationError::Case::unsupportedPair);
    EXPECT_EQ(romanian.description(), QStringLiteral("Apple Translation does not support Romanian → "
                                                     "English. Choose the local translation models."));
    const TranslationError failed = failure(engine, "fail", L::english, L::korean);
    EXPECT_EQ(failed.kind(), TranslationError::Case::appleTranslationFailed);
    EXPECT_EQ(failed.description(),
              QStringLiteral("Apple Translation failed: English → Korean: pair not installed"));
}
