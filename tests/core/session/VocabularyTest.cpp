/*
 * Pins the session layer's value types (engine IDs, language choices and audio sources) to their
 * display texts, raw values and lookups. It also checks the rules that pick an engine, a source
 * language and an Apple locale. The restoration cases feed saved raw strings and expect exact,
 * case-sensitive matching. When a saved value is unknown or not allowed, the result falls back to
 * the platform default or to the preferred system languages.
 */
#include "core/session/AppleSpeechAvailability.h"
#include "core/session/AppleSpeechLanguage.h"
#include "core/session/AudioSource.h"
#include "core/session/EngineID.h"
#include "core/session/LanguageChoice.h"
#include "core/session/SourceLanguageMenu.h"
#include "core/session/SpeechRouting.h"

#include <gtest/gtest.h>

#include <optional>

namespace {

// An empty saved value, shared by the restoration cases that have nothing stored.
std::optional<QString> none;

// Maps languages to their menu titles, so a whole ordering can be compared in one assertion.
QStringList titles(const QList<LanguageChoice>& languages)
{
    QStringList result;
    for (LanguageChoice language : languages) result << language.menuTitle();
    return result;
}

} // namespace

TEST(EngineID, TextsAndRawValues)
{
    const EngineID apple = EngineID::appleSpeech;
    const EngineID whisper = EngineID::whisperTurbo;
    EXPECT_EQ(EngineID::allCases(), (QList<EngineID>{apple, whisper}));
    EXPECT_EQ(apple.rawValue(), "appleSpeech");
    EXPECT_EQ(whisper.displayName(), "Whisper large-v3 Turbo");
    EXPECT_EQ(whisper.pickerTag(), "Whisper");
    EXPECT_EQ(apple.approximateSize(), "0 MB");
    EXPECT_TRUE(apple.isSystemProvided());
    EXPECT_FALSE(whisper.isSystemProvided());
    EXPECT_EQ(apple.detail(), QString::fromUtf8("8 languages · built into the system · no download"));
    EXPECT_EQ(whisper.downloadMessage(), QString::fromUtf8("Downloading Whisper large-v3 Turbo…"));
    EXPECT_EQ(apple.loadingMessage(), QString::fromUtf8("Loading Apple…"));
    EXPECT_EQ(whisper.loadingMessage(), QString::fromUtf8("Loading Whisper Turbo…"));
    EXPECT_EQ(EngineID::fromRawValue("whisperTurbo"), whisper);
    EXPECT_EQ(EngineID::fromRawValue("whisper"), std::nullopt);
}

TEST(EngineID, SelectableDefaultAndRestoration)
{
    EXPECT_EQ(EngineID::selectable(true),
              (QList<EngineID>{EngineID::appleSpeech, EngineID::whisperTurbo}));
    EXPECT_EQ(EngineID::selectable(false), QList<EngineID>{EngineID::whisperTurbo});
    EXPECT_EQ(EngineID::defaultEngine(true), EngineID::appleSpeech);
    EXPECT_EQ(EngineID::defaultEngine(false), EngineID::whisperTurbo);

    struct Case {
        std::optional<QString> saved;
        bool appleSupported;
        EngineID expected;
    };
    // A saved engine wins only if it is selectable. Matching is exact, so 'whisper' and
    // 'WhisperTurbo' are unknown and fall back to the default: Apple when it is supported, Whisper
    // otherwise.
    const Case cases[] = {
        {QString("appleSpeech"), false, EngineID::whisperTurbo},
        {QString("appleSpeech"), true, EngineID::appleSpeech},
        {QString("whisperTurbo"), true, EngineID::whisperTurbo},
        {none, true, EngineID::appleSpeech},
        {none, false, EngineID::whisperTurbo},
        {QString("whisper"), true, EngineID::appleSpeech},
        {QString("WhisperTurbo"), false, EngineID::whisperTurbo},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(EngineID::resolve(c.saved, c.appleSupported), c.expected)
            << c.saved.value_or("<none>").toStdString() << " apple=" << c.appleSupported;
    }

    // Linux has no system speech analyser: the machine's own rules offer only Whisper.
    EXPECT_FALSE(AppleSpeechAvailability::isSupported());
    EXPECT_EQ(EngineID::selectable(), QList<EngineID>{EngineID::whisperTurbo});
    // The one-argument form takes Apple support from the machine, so a saved Apple choice resolves
    // to Whisper here.
    EXPECT_EQ(EngineID::resolve(QString("appleSpeech")), EngineID::whisperTurbo);
}

TEST(LanguageChoice, TableTexts)
{
    const QList<LanguageChoice>& all = LanguageChoice::allCases();
    // Nine languages, with English first and Chinese (Simplified) last. The picker below orders
    // them by menu title instead.
    ASSERT_EQ(all.size(), 9);
    EXPECT_EQ(all.first(), LanguageChoice::english);
    EXPECT_EQ(all.last(), LanguageChoice::chineseSimplified);
    const LanguageChoice chinese = LanguageChoice::chineseSimplified;
    EXPECT_EQ(chinese.id(), "chineseSimplified");
    EXPECT_EQ(chinese.title(), "Chinese (Simplified)");
    EXPECT_EQ(chinese.menuTitle(), "Chinese");
    EXPECT_EQ(chinese.whisperCode(), "zh");
    EXPECT_EQ(chinese.shortCode(), "ZH");
    EXPECT_EQ(LanguageChoice(LanguageChoice::portuguese).shortCode(), "PT");
    for (LanguageChoice language : all) {
        EXPECT_EQ(LanguageChoice::fromRawValue(language.rawValue()), language);
        // Romanian alone reports no Apple support, which matches its missing locale identifier
        // below.
        EXPECT_EQ(language.isAppleSpeechSupported(), language != LanguageChoice::romanian);
    }
    EXPECT_EQ(AppleSpeechLanguage::localeIdentifier(LanguageChoice::portuguese), "pt-BR");
    EXPECT_EQ(AppleSpeechLanguage::localeIdentifier(LanguageChoice::chineseSimplified), "zh-CN");
    EXPECT_EQ(AppleSpeechLanguage::localeIdentifier(LanguageChoice::romanian), std::nullopt);
    EXPECT_STREQ(AppleSpeechLanguage::englishLocaleIdentifier, "en-US");
}

TEST(LanguageChoice, CodeMapping)
{
    // Lookup takes two- and three-letter codes in any case, including 'rum', 'fre' and 'cmn'. It
    // refuses regional tags, padded text, empty text and languages outside the table.
    const struct {
        const char* code;
        std::optional<LanguageChoice> expected;
    } cases[] = {
        {"en", LanguageChoice::english},       {"ENG", LanguageChoice::english},
        {"rum", LanguageChoice::romanian},     {"fre", LanguageChoice::french},
        {"ZH", LanguageChoice::chineseSimplified}, {"cmn", LanguageChoice::chineseSimplified},
        {"kor", LanguageChoice::korean},       {"pt-BR", std::nullopt},
        {" en", std::nullopt},                 {"", std::nullopt},
        {"de", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(LanguageChoice::from(c.code), c.expected) << c.code;
    }
}

TEST(AppleSpeechLanguage, IsEnglishLooksAtTheLanguageSubtag)
{
    EXPECT_TRUE(AppleSpeechLanguage::isEnglish("en-US"));
    EXPECT_TRUE(AppleSpeechLanguage::isEnglish("en_GB"));
    EXPECT_TRUE(AppleSpeechLanguage::isEnglish("en"));
    EXPECT_FALSE(AppleSpeechLanguage::isEnglish("es-ES"));
    // 'eng' fails: only a language subtag of exactly 'en' counts, whether alone or before '-' or
    // '_'.
    EXPECT_FALSE(AppleSpeechLanguage::isEnglish("eng"));
    EXPECT_FALSE(AppleSpeechLanguage::isEnglish(""));
}

TEST(SpeechRouting, AppleOnlyWhereItCanServe)
{
    using SpeechRouting::engine;
    // The chosen engine is kept only when it is Apple, Apple is supported, and Apple takes the
    // language; otherwise routing gives Whisper.
    EXPECT_EQ(engine(LanguageChoice::romanian, EngineID::appleSpeech, true), EngineID::whisperTurbo);
    EXPECT_EQ(engine(LanguageChoice::english, EngineID::appleSpeech, true), EngineID::appleSpeech);
    EXPECT_EQ(engine(LanguageChoice::english, EngineID::appleSpeech, false), EngineID::whisperTurbo);
    EXPECT_EQ(engine(LanguageChoice::japanese, EngineID::whisperTurbo, true), EngineID::whisperTurbo);
}

TEST(SourceLanguageMenu, OrderDefaultAndRestoration)
{
    // Picker order is alphabetical by menu title, so Chinese moves from last in allCases to first.
    EXPECT_EQ(titles(SourceLanguageMenu::pickerLanguages()),
              (QStringList{"Chinese", "English", "French", "Italian", "Japanese", "Korean",
                           "Portuguese", "Romanian", "Spanish"}));

    using SourceLanguageMenu::defaultLanguage;
    EXPECT_EQ(defaultLanguage(none), LanguageChoice::english);
    EXPECT_EQ(defaultLanguage(QString("pt-BR")), LanguageChoice::portuguese);
    EXPECT_EQ(defaultLanguage(QString("de-DE")), LanguageChoice::english);
    // '-fr' still yields French while '--' gives the English default, so an empty leading part
    // does not by itself end the lookup.
    EXPECT_EQ(defaultLanguage(QString("-fr")), LanguageChoice::french);
    EXPECT_EQ(defaultLanguage(QString("--")), LanguageChoice::english);
    EXPECT_EQ(defaultLanguage(QStringList{}), LanguageChoice::english);
    // The first listed language, Japanese, wins over the later English.
    EXPECT_EQ(defaultLanguage(QStringList{"ja-JP", "en-US"}), LanguageChoice::japanese);

    using SourceLanguageMenu::resolve;
    EXPECT_EQ(resolve(QString("korean"), QStringList{"fr-FR"}), LanguageChoice::korean);
    // Saved ids match case-sensitively: 'Korean' is unknown, so the preferred French decides. With
    // 'klingon' and German preferred, the result falls through to English.
    EXPECT_EQ(resolve(QString("Korean"), QStringList{"fr-FR"}), LanguageChoice::french);
    EXPECT_EQ(resolve(none, QStringList{"es-MX"}), LanguageChoice::spanish);
    EXPECT_EQ(resolve(QString("klingon"), QStringList{"de-DE"}), LanguageChoice::english);
    EXPECT_EQ(resolve(QString("klingon"), QStringList{}), LanguageChoice::english);
}

TEST(AudioSource, TextsChannelsAndRawValues)
{
    const AudioSource system = AudioSource::system;
    const AudioSource microphone = AudioSource::microphone;
    const AudioSource both = AudioSource::both;
    EXPECT_EQ(AudioSource::allCases(), (QList<AudioSource>{system, microphone, both}));
    EXPECT_EQ(system.detail(), "What this computer is playing");
    EXPECT_EQ(microphone.shortTitle(), "Mic");
    EXPECT_EQ(microphone.statusWord(), "mic");
    EXPECT_EQ(both.iconName(), "arrow.triangle.merge");
    EXPECT_EQ(both.detail(), "System audio mixed with your voice");

    EXPECT_TRUE(system.usesSystemAudio() && !system.usesMicrophone());
    EXPECT_TRUE(!microphone.usesSystemAudio() && microphone.usesMicrophone());
    // Each source lists the mixer inputs it feeds; 'both' lists system before microphone.
    EXPECT_EQ(system.channels(), QList<AudioMixer::Channel>{AudioMixer::Channel::system});
    EXPECT_EQ(microphone.channels(), QList<AudioMixer::Channel>{AudioMixer::Channel::microphone});
    EXPECT_EQ(both.channels(),
              (QList<AudioMixer::Channel>{AudioMixer::Channel::system, AudioMixer::Channel::microphone}));

    for (AudioSource source : AudioSource::allCases()) {
        EXPECT_EQ(AudioSource::fromRawValue(source.id()), source);
    }
    // Raw values are the ids, not the status words: 'mic' and the capitalised 'System' are
    // refused.
    EXPECT_EQ(AudioSource::fromRawValue("mic"), std::nullopt);
    EXPECT_EQ(AudioSource::fromRawValue("System"), std::nullopt);
}
