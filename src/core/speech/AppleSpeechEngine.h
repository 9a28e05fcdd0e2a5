#pragma once

#include "core/session/AppleSpeechAvailability.h"
#include "core/session/SpeechEngine.h"
#include "core/support/SerialExecutor.h"

#include <QSet>
#include <QString>

#include <memory>
#include <mutex>

class OnDeviceSpeechAnalyzer;
class SpeechAnalysisSession;

// The engine behind the system's on-device speech analyser. Loading fetches nothing; preparing
// a language installs its assets and warms it up once per load; each segment gets a fresh
// analysis session. Operations run one at a time on the engine's executor, except that
// unload() cancels a running analysis at once.
class AppleSpeechEngine : public SpeechEngine {
public:
    // The rate of the samples the engine receives.
    static constexpr int sourceSampleRate = 16000;

    explicit AppleSpeechEngine(std::shared_ptr<OnDeviceSpeechAnalyzer> analyzer,
                               bool isSupported = AppleSpeechAvailability::isSupported());
    ~AppleSpeechEngine() override;

    EngineID id() const override { return EngineID::appleSpeech; }
    QFuture<void> load(Progress progress) override;
    QFuture<void> prepare(LanguageChoice language, Progress progress) override;
    QFuture<void> unload() override;
    QFuture<EngineOutput> transcribe(std::vector<float> samples, LanguageChoice language) override;

    // Installs the English assets unless they are there already. Blocks; throws what the
    // installation throws.
    static void ensureAssets(OnDeviceSpeechAnalyzer& analyzer, const Progress& progress);

private:
    static void installAssets(OnDeviceSpeechAnalyzer& analyzer, const QString& locale,
                              LanguageChoice language, const Progress& progress);
    static std::vector<float> makeBuffer(const std::vector<float>& samples, int sampleRate);

    void prepareNow(LanguageChoice language, const Progress& progress);
    EngineOutput transcribeNow(const std::vector<float>& samples, LanguageChoice language);
    QString analyze(const std::vector<float>& samples, const QString& locale);

    const std::shared_ptr<OnDeviceSpeechAnalyzer> analyzer_;
    const bool isSupported_;
    bool isLoaded_ = false;
    QSet<QString> warmedLocales_;
    std::mutex activeMutex_;
    std::shared_ptr<SpeechAnalysisSession> activeSession_;
    // Last, so it is destroyed first and waits for running operations.
    SerialExecutor executor_;
};
