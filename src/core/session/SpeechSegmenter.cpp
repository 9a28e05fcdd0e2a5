/*
 * Samples enter through append, which cuts them into fixed frames and hands each to processFrame.
 * processFrame either grows the open utterance or, between utterances, adapts the noise floor,
 * keeps the pre-roll and opens an utterance on a voiced frame. finalize closes an utterance: it
 * trims surplus quiet, drops it if too little was voiced, and holds it back if it is short.
 * Otherwise it sends it with the held audio in front. deliver records the span and then calls
 * onSegment. flush forces out the partial frame, the open utterance and anything held.
 */
#include "core/session/SpeechSegmenter.h"

#include <algorithm>
#include <cmath>

SpeechSegmenter::SpeechSegmenter()
    : SpeechSegmenter(Configuration())
{
}

// With the defaults a frame is 320 samples and the pre-roll keeps 4000; both are at least 1 so the
// frame loop always advances.
SpeechSegmenter::SpeechSegmenter(Configuration configuration)
    : config_(configuration)
    , frameSize_(std::max(1, int(config_.sampleRate * config_.frameDuration)))
    , preRollLimit_(size_t(std::max(1, int(config_.preRoll * config_.sampleRate))))
{
}

float SpeechSegmenter::decibels(std::span<const float> frame)
{
    // An all-zero frame has an RMS of 0, which the floor of 1e-7 turns into -140 dB instead of
    // minus infinity.
    if (frame.empty()) return -120.0f;
    // A non-finite sample (a misbehaving player reaches the system-audio monitor unfiltered)
    // counts as silence; otherwise it would stick in the noise floor for the rest of the session.
    float sumOfSquares = 0;
    for (float sample : frame) {
        if (std::isfinite(sample)) sumOfSquares += sample * sample;
    }
    const float rms = std::sqrt(sumOfSquares / float(frame.size()));
    return 20.0f * std::log10(std::max(rms, 1e-7f));
}

// Leftover samples wait in carry_ until a whole frame exists. For example, with 100 carried and
// 500 appended, 220 complete a frame and 280 are carried on.
void SpeechSegmenter::append(std::span<const float> samples)
{
    const size_t frame = size_t(frameSize_);
    if (!carry_.empty()) {
        const size_t missing = frame - carry_.size();
        if (samples.size() < missing) {
            carry_.insert(carry_.end(), samples.begin(), samples.end());
            return;
        }
        carry_.insert(carry_.end(), samples.begin(), samples.begin() + missing);
        samples = samples.subspan(missing);
        processFrame(carry_);
        carry_.clear();
    }
    while (samples.size() >= frame) {
        processFrame(samples.first(frame));
        samples = samples.subspan(frame);
    }
    carry_.assign(samples.begin(), samples.end());
}

void SpeechSegmenter::flush()
{
    // The partial frame is padded with zeros so it is judged as a full frame.
    if (!carry_.empty()) {
        carry_.resize(size_t(frameSize_), 0.0f);
        processFrame(carry_);
        carry_.clear();
    }
    // An open utterance ends here without waiting for the hangover.
    if (isSpeaking_) finalize();
    releaseHeld();
}

void SpeechSegmenter::releaseHeld()
{
    // The held audio is moved out before delivery, so nothing is held once onSegment runs.
    if (pendingPrefix_.empty()) return;
    std::vector<float> held;
    held.swap(pendingPrefix_);
    const Span span{pendingStart_, pendingStart_ + held.size()};
    deliver(std::move(held), span);
}

std::vector<float> SpeechSegmenter::openUtterance() const
{
    // The held audio already carries its trailing gap, so this matches what finalize would send.
    if (!isSpeaking_) return {};
    std::vector<float> samples;
    samples.reserve(pendingPrefix_.size() + current_.size());
    samples.insert(samples.end(), pendingPrefix_.begin(), pendingPrefix_.end());
    samples.insert(samples.end(), current_.begin(), current_.end());
    return samples;
}

void SpeechSegmenter::reset()
{
    carry_.clear();
    preRollBuffer_.clear();
    current_.clear();
    isSpeaking_ = false;
    speechFrames_ = 0;
    silenceFrames_ = 0;
    noiseFloorDB_ = initialNoiseFloorDB;
    pendingPrefix_.clear();
    position_ = 0;
}

void SpeechSegmenter::processFrame(std::span<const float> frame)
{
    // position_ counts this frame before any start is derived from it, so starts subtract the
    // buffered length from it.
    position_ += frame.size();
    const float level = decibels(frame);
    // At the initial floor of -65 dB the threshold is max(-55, -58) = -55 dB.
    const float threshold = std::max(config_.absoluteFloorDB, noiseFloorDB_ + config_.marginDB);
    const bool voiced = level > threshold;

    if (isSpeaking_) {
        current_.insert(current_.end(), frame.begin(), frame.end());
        if (voiced) {
            ++speechFrames_;
            silenceFrames_ = 0;
        } else {
            ++silenceFrames_;
        }
        const bool hangoverReached =
            double(silenceFrames_) * config_.frameDuration >= config_.silenceHangover;
        const bool maximumReached =
            double(current_.size()) / config_.sampleRate >= config_.maximumSegment;
        if (hangoverReached || maximumReached) finalize();
        return;
    }

    // The floor adapts only between utterances: down fast, up slowly.
    const float adapted = level < noiseFloorDB_ ? 0.9f * noiseFloorDB_ + 0.1f * level
                                                : 0.995f * noiseFloorDB_ + 0.005f * level;
    // For example, a -90 dB frame against a -65 dB floor moves it to -67.5, while a -40 dB frame
    // moves it only to -64.875.
    noiseFloorDB_ = std::clamp(adapted, -80.0f, -30.0f);

    preRollBuffer_.insert(preRollBuffer_.end(), frame.begin(), frame.end());
    if (preRollBuffer_.size() > preRollLimit_) {
        preRollBuffer_.erase(preRollBuffer_.begin(),
                             preRollBuffer_.end() - std::ptrdiff_t(preRollLimit_));
    }
    // Quiet frames between utterances are where a held-back utterance is released: 1.5 s after its
    // end, that is 24000 samples.
    if (!voiced) {
        const auto release = std::size_t(config_.releaseAfter * config_.sampleRate);
        if (!pendingPrefix_.empty() && position_ - pendingEnd_ >= release) releaseHeld();
        return;
    }

    isSpeaking_ = true;
    speechFrames_ = 1;
    silenceFrames_ = 0;
    // The pre-roll already contains this voiced frame, so the utterance starts up to 0.25 s before
    // it.
    current_.assign(preRollBuffer_.begin(), preRollBuffer_.end());
    currentStart_ = position_ - current_.size();
    preRollBuffer_.clear();
}

void SpeechSegmenter::finalize()
{
    if (silenceFrames_ > 0) {
        // After 33 silent frames, 0.66 - 0.15 = 0.51 s, or 8160 samples, are cut, leaving 0.15 s
        // of quiet.
        const double excess =
            std::max(0.0, config_.frameDuration * double(silenceFrames_) - trailingSilence);
        const size_t trim = std::min(size_t(config_.sampleRate * excess), current_.size());
        current_.resize(current_.size() - trim);
    }

    const bool enoughSpeech = config_.frameDuration * double(speechFrames_) >= config_.minimumSpeech;
    // An utterance with too few voiced frames is discarded, but any held audio stays held.
    if (enoughSpeech && !current_.empty()) {
        // Below 24000 samples the utterance joins the held audio with 0.15 s of zeros after it;
        // pendingStart_ keeps the first held utterance's start.
        if (current_.size() < size_t(config_.minimumSegment * config_.sampleRate)) {
            if (pendingPrefix_.empty()) pendingStart_ = currentStart_;
            pendingEnd_ = currentStart_ + current_.size();
            pendingPrefix_.insert(pendingPrefix_.end(), current_.begin(), current_.end());
            pendingPrefix_.resize(pendingPrefix_.size()
                                      + size_t(config_.sampleRate * trailingSilence),
                                  0.0f);
        } else {
            const Span span{pendingPrefix_.empty() ? currentStart_ : pendingStart_,
                            currentStart_ + current_.size()};
            std::vector<float> segment;
            segment.swap(pendingPrefix_);
            segment.insert(segment.end(), current_.begin(), current_.end());
            deliver(std::move(segment), span);
        }
    }

    current_.clear();
    isSpeaking_ = false;
    speechFrames_ = 0;
    silenceFrames_ = 0;
}

void SpeechSegmenter::deliver(std::vector<float> segment, Span span)
{
    // The span is set before the callback so onSegment can read it through deliveredSpan().
    deliveredSpan_ = span;
    if (onSegment) onSegment(std::move(segment));
}
