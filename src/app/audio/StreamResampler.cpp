/*
 * Wraps a soxr resampler fixed at one channel. process() averages the channels of each frame into
 * mono_, then feeds soxr until all input is consumed, growing the output vector when soxr fills
 * it. create() makes the soxr handle, and the destructor deletes it.
 */
#include "app/audio/StreamResampler.h"

#include <cmath>

std::unique_ptr<StreamResampler> StreamResampler::create(double inputRate, int channels)
{
    // The negated comparison also rejects a NaN rate.
    if (!(inputRate > 1.0) || channels < 1)
        return nullptr;
    const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
    const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
    soxr_error_t error = nullptr;
    // One channel, because process() downmixes before soxr sees the data.
    soxr_t soxr = soxr_create(inputRate, outputRate, 1, &error, &io, &quality, nullptr);
    if (error != nullptr || soxr == nullptr)
        return nullptr;
    return std::unique_ptr<StreamResampler>(new StreamResampler(soxr, inputRate, channels));
}

StreamResampler::StreamResampler(soxr_t soxr, double inputRate, int channels)
    : soxr_(soxr)
    , inputRate_(inputRate)
    , channels_(channels)
{
}

StreamResampler::~StreamResampler()
{
    soxr_delete(soxr_);
}

std::size_t StreamResampler::outputCapacity(std::size_t frames) const
{
    // e.g. 960 frames at 48 kHz: floor(960 * 16000 / 48000) = 320, plus 64 gives 384.
    return std::size_t(std::floor(double(frames) * outputRate / inputRate_)) + 64;
}

std::optional<std::vector<float>> StreamResampler::process(const float* interleaved,
                                                           std::size_t frames)
{
    if (frames == 0)
        return std::vector<float>{};
    const float* input = interleaved;
    if (channels_ > 1) {
        // mono_ is a member, so its allocation is reused from one call to the next.
        mono_.resize(frames);
        for (std::size_t f = 0; f < frames; ++f) {
            float sum = 0.0f;
            for (int c = 0; c < channels_; ++c)
                sum += interleaved[f * channels_ + c];
            mono_[f] = sum / float(channels_);
        }
        input = mono_.data();
    }

    std::vector<float> output(outputCapacity(frames));
    std::size_t produced = 0;
    std::size_t remaining = frames;
    for (;;) {
        std::size_t consumed = 0;
        std::size_t written = 0;
        // A non-null input of length 0 means "nothing more now", never end of stream, so the
        // filter keeps its tail for the next chunk.
        if (soxr_process(soxr_, input, remaining, &consumed, output.data() + produced,
                         output.size() - produced, &written)
            != nullptr)
            return std::nullopt;
        produced += written;
        input += consumed;
        remaining -= consumed;
        // The loop ends only when all input is consumed and soxr left output space unused. A full
        // buffer may mean more output is pending, so the buffer grows by 64 and the loop runs
        // again.
        if (remaining == 0 && produced < output.size())
            break;
        output.resize(output.size() + 64);
    }
    output.resize(produced);
    return output;
}
