#pragma once

#include "core/session/EngineID.h"
#include "core/session/EngineOutput.h"
#include "core/session/LanguageChoice.h"

#include <QFuture>

#include <cstddef>
#include <functional>
#include <vector>

// What every speech engine offers. Engines serialise their own operations off the UI thread; each
// asynchronous operation returns a future that a UI-thread coroutine co_awaits, and a failure
// arrives there as the thrown error (an EngineError or another DescribedError).
class SpeechEngine {
public:
    // A fraction from 0 to 1; may be called on any thread.
    using Progress = std::function<void(double fraction)>;
    // Audio read in blocks: up to count mono 16 kHz samples per call, none once it has ended.
    using SampleReader = std::function<std::vector<float>(std::size_t count)>;
    // Reads samples already in memory, block by block.
    static SampleReader readerOf(std::vector<float> samples);

    // Both engines refuse shorter segments (0.1 s at 16 kHz) with EngineError::emptyAudio.
    static constexpr int minimumSamples = 1600;

    virtual ~SpeechEngine() = default;

    virtual EngineID id() const = 0;
    // Loads the model into memory, downloading or verifying it first where the engine needs that.
    virtual QFuture<void> load(Progress progress) = 0;
    // Readies the engine for one language; succeeds at once unless an engine needs more.
    virtual QFuture<void> prepare(LanguageChoice language, Progress progress);
    // Releases the model; cannot fail, and a later load works again.
    virtual QFuture<void> unload() = 0;
    // One segment of mono 16 kHz samples in the user's language. Fails with notLoaded before a
    // load has completed. The returned text is already cleaned; empty means nothing was said.
    virtual QFuture<EngineOutput> transcribe(std::vector<float> samples, LanguageChoice language) = 0;
    // A quick reading of an utterance still being spoken, shown until its final text comes:
    // it may be rougher than transcribe's, and cut short (the text so far) when a final
    // transcription is waiting behind it. The default is transcribe.
    virtual QFuture<EngineOutput> transcribeProvisional(std::vector<float> samples,
                                                        LanguageChoice language);
    // The same for a segment read as it is transcribed, which may be a whole file: an engine
    // that works window by window reads no more than a window at a time, on its own thread. The
    // default reads the whole segment first, on the calling thread.
    virtual QFuture<EngineOutput> transcribeStream(SampleReader read, LanguageChoice language);
    // How many seconds of consecutive file segments the engine would rather have in one call to
    // transcribeSegments, where it shares work between them; 0 (the default): one at a time.
    virtual double segmentBatchSeconds() const { return 0; }
    // Consecutive segments of a file, each short enough to hold in memory, read on the engine's
    // thread in order: one output per segment, in order. The default transcribes each alone.
    virtual QFuture<std::vector<EngineOutput>> transcribeSegments(std::vector<SampleReader> segments,
                                                                  LanguageChoice language);
};
