/*
 * Reads an audio file twice through an opener that restarts it from the beginning. The constructor
 * streams it once, a window at a time, through a segmenter that records only each segment's span
 * and the total duration. After that, nextSegment hands out lazy readers. In cut mode these
 * readers share one Cutting, which replays the file and segments it again, and each reader takes
 * the next segment on its first read.
 */
#include "core/speech/AudioFileTranscriber.h"

#include "core/session/SpeechSegmenter.h"
#include "core/speech/AudioFileError.h"
#include "core/speech/AudioFileSupport.h"
#include "inference/audio/AudioDecodeError.h"
#include "inference/audio/AudioFileDecoder.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <deque>
#include <optional>

// The second reading: segments come out of the segmenter as the windows go in.
struct AudioFileTranscriber::Cutting {
    Opener open;
    SampleReader read;
    SpeechSegmenter segmenter;
    std::deque<std::vector<float>> ready;
    bool ended = false;

    explicit Cutting(Opener opener)
        : open(std::move(opener))
    {
        segmenter.onSegment = [this](std::vector<float> segment) { ready.push_back(std::move(segment)); };
    }

    std::vector<float> take()
    {
        if (!read) read = open();
        // Feeds windows until a segment is queued or the input ends. The empty read that marks the
        // end is appended too, and then flush releases any utterance still open.
        while (ready.empty() && !ended) {
            const std::vector<float> window = read(windowSamples);
            segmenter.append(window);
            if (window.empty()) {
                segmenter.flush();
                ended = true;
            }
        }
        // Once the input has ended and the queue is empty, every later take gives nothing.
        if (ready.empty()) return {};
        std::vector<float> segment = std::move(ready.front());
        ready.pop_front();
        return segment;
    }
};

AudioFileTranscriber AudioFileTranscriber::open(const QString& path)
{
    if (!AudioFileSupport::isSupported(path))
        throw AudioFileError::unsupportedFormat(QFileInfo(path).suffix());
    const std::string file = QFile::encodeName(path).toStdString();
    // Each call opens a new decoder, so every reading starts at the beginning of the file. Decode
    // errors become loadFailed, carrying the decoder's message.
    return AudioFileTranscriber([file]() -> SampleReader {
        std::shared_ptr<AudioFileDecoder> decoder;
        try {
            decoder = std::make_shared<AudioFileDecoder>(file);
        } catch (const AudioDecodeError& error) {
            throw AudioFileError::loadFailed(QString::fromUtf8(error.what()));
        }
        return [decoder](std::size_t count) {
            try {
                return decoder->read(count);
            } catch (const AudioDecodeError& error) {
                throw AudioFileError::loadFailed(QString::fromUtf8(error.what()));
            }
        };
    });
}

AudioFileTranscriber::AudioFileTranscriber(Opener open)
    : open_(std::move(open))
{
    const SampleReader read = open_();
    SpeechSegmenter segmenter;
    const double rate = AudioFileDecoder::sampleRate;
    // Only the delivered span is stored, and the samples are dropped at once.
    segmenter.onSegment = [this, &segmenter, rate](const std::vector<float>&) {
        const SpeechSegmenter::Span span = segmenter.deliveredSpan();
        segmentTimes_.push_back({double(span.start) / rate, double(span.end) / rate});
    };
    std::size_t total = 0;
    for (std::vector<float> window = read(windowSamples); !window.empty(); window = read(windowSamples)) {
        total += window.size();
        segmenter.append(window);
    }
    segmenter.flush();
    // An empty or too-short file fails here, after the whole file has been read.
    if (total < std::size_t(SpeechEngine::minimumSamples)) throw AudioFileError::noAudio();

    duration_ = double(total) / rate;
    isWholeFile_ = segmentTimes_.empty();
    // A span may reach into the zeros that end the last frame.
    if (isWholeFile_) segmentTimes_.push_back({0, duration_});
    // With 40 000 samples the duration is 2.5 s, so a span that ends at sample 48 000 (3.0 s) is
    // cut to end at 2.5 s.
    for (TimeRange& time : segmentTimes_) time.end = std::min(time.end, duration_);
    segmentCount_ = int(segmentTimes_.size());
}

int AudioFileTranscriber::batchFrom(int first, double seconds) const
{
    int count = 0;
    double total = 0;
    for (int i = first; i < segmentCount_; ++i) {
        total += segmentTimes_[std::size_t(i)].end - segmentTimes_[std::size_t(i)].start;
        // The first segment counts even past the limit. With lengths of 4, 3 and 5 s and 8 s
        // asked, the totals 4 and 7 pass and 12 stops, giving 2. Asking for 0 s gives 1.
        if (count > 0 && total > seconds) break;
        ++count;
    }
    return count;
}

AudioFileTranscriber::Batch AudioFileTranscriber::transcribeNextBatch(SpeechEngine& engine, LanguageChoice language)
{
    Batch batch{given_, batchFrom(given_, engine.segmentBatchSeconds()), {}, {}};
    if (batch.count == 1) {
        // However long, it is read as it is transcribed.
        batch.alone = engine.transcribeStream(nextSegment(), language);
    } else {
        std::vector<SampleReader> segments;
        for (int i = 0; i < batch.count; ++i) segments.push_back(nextSegment());
        batch.together = engine.transcribeSegments(std::move(segments), language);
    }
    return batch;
}

AudioFileTranscriber::SampleReader AudioFileTranscriber::nextSegment()
{
    // given_ grows on each call, so the next batch starts after the readers already handed out.
    ++given_;
    if (isWholeFile_) {
        return [open = open_, read = SampleReader()](std::size_t count) mutable {
            if (!read) read = open();
            return read(count);
        };
    }
    if (!cutting_) cutting_ = std::make_shared<Cutting>(open_);
    return [cutting = cutting_, read = SampleReader()](std::size_t count) mutable {
        if (!read) read = SpeechEngine::readerOf(cutting->take());
        return read(count);
    };
}
