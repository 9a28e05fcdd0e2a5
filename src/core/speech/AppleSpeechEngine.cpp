/*
 * Adapts the system's on-device analyser to SpeechEngine: each public operation queues a lambda on
 * executor_, which then calls prepareNow, transcribeNow or the asset helpers. Transcription
 * resolves a locale, and analyze then opens a session, resamples the samples to the rate it wants
 * and joins its final results. isLoaded_ and warmedLocales_ are changed only inside executor
 * tasks. activeSession_ is shared with unload under activeMutex_, so a cancel can reach a running
 * analysis. Asset installation blocks the executor while a ProgressReporter thread polls its
 * progress.
 */
#include "core/speech/AppleSpeechEngine.h"

#include "core/session/AppleSpeechLanguage.h"
#include "core/session/EngineError.h"
#include "core/session/TranscriptSanitizer.h"
#include "core/speech/OnDeviceSpeechAnalyzer.h"
#include "core/speech/SpeechAnalysisSession.h"
#include "core/speech/SpeechAssetInstallation.h"
#include "inference/audio/AudioDecodeError.h"
#include "inference/audio/SampleRateConverter.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <new>
#include <thread>

namespace {

// Half a second of silence pays the first-use cost of a locale in advance.
constexpr size_t warmUpSamples = 8000;
// The highest rate an analyser may reasonably ask for.
constexpr int maximumSampleRate = 384000;

// Makes separators and case irrelevant, so "en-US" and "en_us" compare equal.
QString normalized(QString locale)
{
    return locale.replace(QLatin1Char('-'), QLatin1Char('_')).toLower();
}

bool containsLocale(const QStringList& locales, const QString& locale)
{
    const QString wanted = normalized(locale);
    return std::any_of(locales.begin(), locales.end(),
                       [&wanted](const QString& candidate) { return normalized(candidate) == wanted; });
}

// Languages without an Apple locale fail as unsupported before any analyser call.
QString localeFor(LanguageChoice language)
{
    const std::optional<QString> identifier = AppleSpeechLanguage::localeIdentifier(language);
    if (!identifier) throw EngineError::unsupportedLanguage(EngineID::appleSpeech, language.title());
    return *identifier;
}

// Reports an installation's completed fraction every 200 ms until stopped.
class ProgressReporter {
public:
    // The thread starts during construction; thread_ is the last member, so the mutex, condition
    // and flag exist before it runs. Fractions are clamped to at least 0.01, so reports never fall
    // below the 0.01 sent before installation began. progress is held by reference and must
    // outlive the reporter.
    ProgressReporter(const SpeechAssetInstallation& installation, const SpeechEngine::Progress& progress)
        : thread_([this, &installation, &progress] {
            std::unique_lock lock(mutex_);
            while (!stopped_) {
                const double fraction = std::clamp(installation.fractionCompleted(), 0.01, 1.0);
                if (progress) progress(fraction);
                wake_.wait_for(lock, std::chrono::milliseconds(200), [this] { return stopped_; });
            }
        })
    {
    }
    // Setting the flag under the lock and notifying wakes the thread at once instead of after up
    // to 200 ms, and join ensures no report follows destruction.
    ~ProgressReporter()
    {
        {
            std::lock_guard lock(mutex_);
            stopped_ = true;
        }
        wake_.notify_all();
        thread_.join();
    }

private:
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stopped_ = false;
    std::thread thread_;
};

} // namespace

AppleSpeechEngine::AppleSpeechEngine(std::shared_ptr<OnDeviceSpeechAnalyzer> analyzer, bool isSupported)
    : analyzer_(std::move(analyzer))
    , isSupported_(isSupported)
{
}

AppleSpeechEngine::~AppleSpeechEngine() = default;

// Loading only checks availability; assets are installed later, per language, by prepare.
QFuture<void> AppleSpeechEngine::load(Progress progress)
{
    return executor_.submit([this, progress = std::move(progress)] {
        if (!isSupported_ || !analyzer_) throw EngineError::modelNotInstalled(EngineID::appleSpeech);
        isLoaded_ = true;
        if (progress) progress(1.0);
    });
}

QFuture<void> AppleSpeechEngine::prepare(LanguageChoice language, Progress progress)
{
    return executor_.submit([this, language, progress = std::move(progress)] {
        prepareNow(language, progress);
    });
}

// The cancel runs on the calling thread before the task is queued, because a queued task would
// wait until the analysis had finished.
QFuture<void> AppleSpeechEngine::unload()
{
    // Not queued behind a running analysis: that one is cancelled here and fails to its caller.
    {
        std::lock_guard lock(activeMutex_);
        if (activeSession_) activeSession_->cancelAndFinishNow();
    }
    // Clearing warmedLocales_ makes the next prepare after a reload warm each locale again.
    return executor_.submit([this] {
        isLoaded_ = false;
        warmedLocales_.clear();
        if (analyzer_) analyzer_->endRetention();
    });
}

QFuture<EngineOutput> AppleSpeechEngine::transcribe(std::vector<float> samples, LanguageChoice language)
{
    return executor_.submit([this, samples = std::move(samples), language] {
        return transcribeNow(samples, language);
    });
}

// English is installed through the same path as any other language, and reports 1.0 at once when
// already present.
void AppleSpeechEngine::ensureAssets(OnDeviceSpeechAnalyzer& analyzer, const Progress& progress)
{
    const QString english = QString::fromLatin1(AppleSpeechLanguage::englishLocaleIdentifier);
    if (containsLocale(analyzer.installedLocales(), english)) {
        if (progress) progress(1.0);
        return;
    }
    installAssets(analyzer, english, LanguageChoice::english, progress);
}

void AppleSpeechEngine::installAssets(OnDeviceSpeechAnalyzer& analyzer, const QString& locale,
                                      LanguageChoice language, const Progress& progress)
{
    // A locale the analyser cannot support fails before any progress is reported.
    if (!containsLocale(analyzer.supportedLocales(), locale))
        throw EngineError::unsupportedLanguage(EngineID::appleSpeech, language.title());
    if (progress) progress(0.01);
    const std::shared_ptr<SpeechAssetInstallation> request = analyzer.assetInstallationRequest(locale);
    // A null request means there is nothing to install for the locale.
    if (!request) {
        if (progress) progress(1.0);
        return;
    }
    {
        // The scope ends the reporter, even when installation throws, before the final 1.0, so 1.0
        // is the last report.
        ProgressReporter reporter(*request, progress);
        request->downloadAndInstall();
    }
    if (progress) progress(1.0);
}

void AppleSpeechEngine::prepareNow(LanguageChoice language, const Progress& progress)
{
    if (!isLoaded_) throw EngineError::notLoaded();
    const QString locale = localeFor(language);
    const bool installed = containsLocale(analyzer_->installedLocales(), locale);
    // Assets must be installed before the warm-up analysis can use the locale.
    if (!installed) installAssets(*analyzer_, locale, language, progress);
    if (warmedLocales_.contains(locale)) return;
    try {
        analyze(std::vector<float>(warmUpSamples, 0.0f), locale);
    } catch (...) {
        // A failed warm-up costs nothing but the time; the first real segment tries again.
    }
    // The locale counts as warmed even if the warm-up threw, so it is not retried on every
    // prepare.
    warmedLocales_.insert(locale);
}

EngineOutput AppleSpeechEngine::transcribeNow(const std::vector<float>& samples, LanguageChoice language)
{
    if (!isLoaded_) throw EngineError::notLoaded();
    // Segments under 1600 samples (0.1 s) are refused before a session is made.
    if (samples.size() < size_t(minimumSamples)) throw EngineError::emptyAudio();
    const QString locale = localeFor(language);
    EngineOutput output;
    output.text = TranscriptSanitizer::clean(analyze(samples, locale));
    // An empty result reports no detected language.
    if (!output.text.isEmpty()) output.detectedLanguage = language.whisperCode();
    return output;
}

QString AppleSpeechEngine::analyze(const std::vector<float>& samples, const QString& locale)
{
    // The session is made public before analysis so unload can cancel it; the guard below clears
    // it on every exit, including a throw.
    const std::shared_ptr<SpeechAnalysisSession> session = analyzer_->makeSession(locale);
    {
        std::lock_guard lock(activeMutex_);
        activeSession_ = session;
    }
    struct ClearActive {
        AppleSpeechEngine& engine;
        ~ClearActive()
        {
            std::lock_guard lock(engine.activeMutex_);
            engine.activeSession_.reset();
        }
    } clearActive{*this};

    // Without a preference the samples keep their own 16 kHz rate.
    const int rate = session->bestAvailableSampleRate().value_or(sourceSampleRate);
    const std::vector<float> buffer = makeBuffer(samples, rate);
    QString text;
    for (const SpeechAnalysisSession::Result& result : session->analyze(buffer, rate)) {
        // Only final results are kept, joined without a separator.
        if (result.isFinal && !result.text.isEmpty()) text += result.text;
    }
    return text;
}

std::vector<float> AppleSpeechEngine::makeBuffer(const std::vector<float>& samples, int sampleRate)
{
    // Rates outside 1 to 384000 Hz are refused before any buffer is sized from them.
    if (sampleRate <= 0 || sampleRate > maximumSampleRate)
        throw EngineError::transcriptionFailed(
            QStringLiteral("Apple Speech asked for an audio format the app cannot produce."));
    // Allocation and conversion failures become transcriptionFailed; any other exception passes
    // through unchanged.
    try {
        return SampleRateConverter::convert(samples, sourceSampleRate, sampleRate);
    } catch (const std::bad_alloc&) {
        throw EngineError::transcriptionFailed(QStringLiteral("Could not allocate an audio buffer."));
    } catch (const AudioDecodeError&) {
        throw EngineError::transcriptionFailed(QStringLiteral("Could not convert audio for Apple Speech."));
    }
}
