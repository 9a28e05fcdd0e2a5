#pragma once

#include "core/session/SpeechEngine.h"
#include "core/session/TimeRange.h"

#include <QString>

#include <functional>
#include <memory>
#include <vector>

// Turns an audio file into utterance segments for a speech engine without ever holding the
// whole file: it is read once up front, a window at a time, to count its segments, and again
// while they are transcribed, each segment cut from the window that holds it. Reading the same
// audio twice gives the same segments, since the segmenter is deterministic.
class AudioFileTranscriber {
public:
    using SampleReader = SpeechEngine::SampleReader;
    // Opens the audio from its start; must give the same samples each time.
    using Opener = std::function<SampleReader()>;

    // The most that is asked of the audio at a time: one model window, 30 s.
    static constexpr std::size_t windowSamples = 30 * 16000;

    // Reads the file through once (slow: off the UI thread). Fails with AudioFileError, or with
    // whatever else went wrong (out of memory).
    static AudioFileTranscriber open(const QString& path);
    explicit AudioFileTranscriber(Opener open);

    // At least one: when the segmenter finds no utterance, the whole file is one segment, so a
    // file is never skipped for being too quiet.
    int segmentCount() const { return segmentCount_; }
    double duration() const { return duration_; }
    // Where each segment lies in the file, in order.
    const std::vector<TimeRange>& segmentTimes() const { return segmentTimes_; }

    // How many segments from index `first` on last `seconds` together: at least one while any
    // are left, and one when seconds is 0.
    int batchFrom(int first, double seconds) const;

    // The segments not yet given out, as many as the engine would rather have at once
    // (SpeechEngine::segmentBatchSeconds), handed to it to transcribe, from index first on: a
    // segment alone is read as it is transcribed (alone), several together give one output
    // each, in order (together).
    struct Batch {
        int first = 0;
        int count = 0;
        QFuture<EngineOutput> alone;
        QFuture<std::vector<EngineOutput>> together;
        // Waits for the outputs, in order (blocking: the command line's way).
        std::vector<EngineOutput> results() const
        {
            return count == 1 ? std::vector<EngineOutput>{alone.result()} : together.result();
        }
    };
    Batch transcribeNextBatch(SpeechEngine& engine, LanguageChoice language);

    // The next segment in file order, read only when the engine reads it (on the engine's
    // thread). Drain each reader before asking for the next; a reader past the last segment
    // gives no samples. Fails with AudioFileError.
    SampleReader nextSegment();

private:
    struct Cutting;

    Opener open_;
    int segmentCount_ = 0;
    double duration_ = 0;
    std::vector<TimeRange> segmentTimes_;
    bool isWholeFile_ = false;
    std::shared_ptr<Cutting> cutting_;
    int given_ = 0; // segments handed out so far
};
