#pragma once

#include "core/session/SpeechEngine.h"
#include "core/support/SerialExecutor.h"
#include "inference/whisper/WhisperModel.h"

#include <QString>

#include <atomic>
#include <memory>
#include <optional>

// The Whisper large-v3 Turbo engine: an actor around one loaded model. Every operation runs on
// the engine's own executor, one at a time. Nothing is downloaded here; the model store
// installs the model beforehand.
class WhisperEngine : public SpeechEngine {
public:
    // Silence added on each side of a segment, so the model has context at the edges.
    static constexpr int paddingSamples = 8000;
    // A segment (live, or from a file when it cannot share a window) is encoded over its own
    // length in whole seconds, at least this (10 s), not over the whole 30-second window: a
    // third of the encoder's work for a short utterance, and no worse a word error rate on
    // trained weights (benchmarks/results/live-context.md).
    static constexpr int contextFloorSamples = 160000;
    // Text while speaking is read over a shorter floor (6 s): 0.6 of the encoder's work, so its
    // first words show sooner. Below 6 s the readings of trained weights repeat themselves; the
    // final text, read over the floor above, replaces them (benchmarks/results/live-context.md).
    static constexpr int provisionalContextFloorSamples = 96000;

    // modelFolder: a fixed model folder; without one, load() uses the installed model.
    // contextFloor 0 encodes whole windows, as the model was trained: the reference the
    // benchmarks compare the floor with.
    explicit WhisperEngine(std::optional<QString> modelFolder = std::nullopt,
                           WhisperModel::LoadOptions options = {},
                           int contextFloor = contextFloorSamples);
    ~WhisperEngine() override;

    EngineID id() const override { return EngineID::whisperTurbo; }
    QFuture<void> load(Progress progress) override;
    QFuture<void> unload() override;
    QFuture<EngineOutput> transcribe(std::vector<float> samples, LanguageChoice language) override;
    // Greedy only, over the live context, at most ten tokens a second of audio; a reading that
    // repeats itself gives no text. Stops at the next token once a final transcription is
    // waiting, so it never holds final text back by more than a step.
    QFuture<EngineOutput> transcribeProvisional(std::vector<float> samples,
                                                LanguageChoice language) override;
    QFuture<EngineOutput> transcribeStream(SampleReader read, LanguageChoice language) override;
    // Segments of a file share windows: each between its padding, as many as fit laid side by
    // side in 30 s, encoded and decoded once with timestamps and the text shared out by where
    // each phrase lies (WhisperModel::transcribeSpans); a window whose text cannot be shared
    // out with confidence is transcribed a segment at a time, as transcribeStream would. A file
    // of short utterances costs an encoder pass per 30 s of speech, not one per utterance, and
    // each utterance is read with its neighbours around it: on trained weights that halves the
    // word error rate of a file of short sentences (benchmarks/results/peer-speed.md). Batches
    // of a minute keep the last window of each mostly full while progress still moves.
    double segmentBatchSeconds() const override { return 60; }
    QFuture<std::vector<EngineOutput>> transcribeSegments(std::vector<SampleReader> segments,
                                                          LanguageChoice language) override;

    // The folder of the loaded model; none while unloaded. Read it only while no operation is
    // pending.
    std::optional<QString> loadedFolder() const { return loadedFolder_; }

private:
    void loadNow(const Progress& progress);
    // Reads the segment one model window at a time, the padding included; contextFloor as
    // WhisperModel::transcribe takes it.
    EngineOutput transcribeNow(const SampleReader& read, LanguageChoice language, int contextFloor,
                               const WhisperDecodingOptions& options);
    std::vector<EngineOutput> transcribeSegmentsNow(const std::vector<SampleReader>& segments,
                                                    LanguageChoice language);
    // Submits a final transcription: provisional ones give way while it waits.
    template <typename F>
    auto submitFinal(F operation);

    const std::optional<QString> explicitFolder_;
    const WhisperModel::LoadOptions options_;
    const int contextFloor_;
    std::unique_ptr<WhisperModel> model_;
    std::optional<QString> loadedFolder_;
    std::atomic<int> finalsWaiting_ = 0;
    // Last, so it is destroyed first and waits for running operations while the model exists.
    SerialExecutor executor_;
};
