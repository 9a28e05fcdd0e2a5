#pragma once

#include <cstddef>
#include <functional>
#include <span>
#include <vector>

// Cuts a stream of mono samples into utterances: an energy detector over short frames against an
// adaptive noise floor, with a pre-roll before speech, a silence hangover that ends an utterance,
// a hard maximum length, and short utterances held back and prepended to the next one (or sent
// alone once the speaker has stayed quiet for a while).
class SpeechSegmenter {
public:
    struct Configuration {
        double sampleRate = 16000;     // Hz
        double frameDuration = 0.02;   // s
        double minimumSpeech = 0.3;    // s of voiced frames an utterance needs to survive
        double minimumSegment = 1.5;   // s; shorter utterances are held back
        // s of quiet after a held-back utterance's end that sends it alone. Pauses inside one
        // person's speech rarely reach it, so phrases still join; with the hangover a short
        // reply reaches the engine about 1.65 s after its last voiced frame.
        double releaseAfter = 1.5;
        double maximumSegment = 24.0;  // s; an utterance is cut at this length
        double silenceHangover = 0.65; // s of quiet that ends an utterance
        double preRoll = 0.25;         // s kept from before the first voiced frame
        float absoluteFloorDB = -55.0f;
        float marginDB = 7.0f;
    };

    // Where a segment lies in the stream, in samples since construction or reset; a segment with
    // a held-back utterance in front starts where that one started.
    struct Span {
        std::size_t start = 0;
        std::size_t end = 0;
        bool operator==(const Span&) const = default;
    };

    SpeechSegmenter();
    explicit SpeechSegmenter(Configuration configuration);

    // Receives each finished segment, synchronously from inside append or flush.
    std::function<void(std::vector<float> segment)> onSegment;

    void append(std::span<const float> samples);
    // Ends the stream: the partial frame, an open utterance and anything held back come out.
    // The segmenter can be fed again afterwards.
    void flush();
    // Back to the constructed state, delivering nothing.
    void reset();

    const Configuration& config() const { return config_; }
    int frameSize() const { return frameSize_; }
    bool isSpeaking() const { return isSpeaking_; }
    // Samples taken in whole frames since construction or reset.
    std::size_t position() const { return position_; }
    // The span of the segment being delivered; read it inside onSegment.
    const Span& deliveredSpan() const { return deliveredSpan_; }
    float noiseFloorDB() const { return noiseFloorDB_; }
    // The utterance still open, as it would be delivered if it ended now (held-back audio in
    // front); empty while none is open.
    std::vector<float> openUtterance() const;
    // Voiced seconds of the open utterance; 0 while none is open.
    double openSpeechSeconds() const { return isSpeaking_ ? speechFrames_ * config_.frameDuration : 0.0; }

    // RMS level in dBFS; -120 for an empty block, -140 for digital silence.
    static float decibels(std::span<const float> frame);

private:
    void processFrame(std::span<const float> frame);
    void finalize();
    void deliver(std::vector<float> segment, Span span);
    void releaseHeld();

    static constexpr float initialNoiseFloorDB = -65.0f;
    // Quiet kept at the end of an utterance, and the gap after a held-back one.
    static constexpr double trailingSilence = 0.15;

    Configuration config_;
    int frameSize_;
    size_t preRollLimit_;
    std::vector<float> carry_;
    std::vector<float> preRollBuffer_;
    std::vector<float> current_;
    bool isSpeaking_ = false;
    int speechFrames_ = 0;
    int silenceFrames_ = 0;
    float noiseFloorDB_ = initialNoiseFloorDB;
    std::vector<float> pendingPrefix_;
    std::size_t position_ = 0;
    std::size_t currentStart_ = 0;
    std::size_t pendingStart_ = 0;
    std::size_t pendingEnd_ = 0;
    Span deliveredSpan_;
};
