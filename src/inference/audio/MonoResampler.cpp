/*
 * Downmixes and resamples decoded frames to mono 16 kHz floats through one libswresample context.
 * The context is built from the first frame's format, rate and channel count, and rebuilt whenever
 * a frame differs. Before a rebuild, the old context's buffered tail is flushed to the output, so
 * no samples are lost at the change. Every converted sample is then made finite and held within
 * -1..1.
 */
#include "inference/audio/MonoResampler.h"

#include "inference/audio/AudioDecodeError.h"

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/frame.h>
#include <libswresample/swresample.h>
}

#include <algorithm>
#include <cmath>

void MonoResampler::ContextFreer::operator()(SwrContext* context) const { swr_free(&context); }

MonoResampler::MonoResampler() = default;
MonoResampler::~MonoResampler() = default;

void MonoResampler::push(const AVFrame& frame, std::vector<float>& output)
{
    // The first frame, or any frame whose format, rate or channel count differs, rebuilds the
    // context.
    if (!matches(frame)) configure(frame, output);
    convert(const_cast<const uint8_t**>(frame.extended_data), frame.nb_samples, output);
}

void MonoResampler::flush(std::vector<float>& output)
{
    // Converting no input drains the filter; before the first frame there is no context and
    // nothing to drain.
    if (context_) convert(nullptr, 0, output);
}

bool MonoResampler::matches(const AVFrame& frame) const
{
    return context_ && frame.format == format_ && frame.sample_rate == rate_
        && frame.ch_layout.nb_channels == channels_;
}

void MonoResampler::configure(const AVFrame& frame, std::vector<float>& output)
{
    // Flushed first, so the old context's held samples land in order before it is freed.
    flush(output);
    context_.reset();
    format_ = frame.format;
    rate_ = frame.sample_rate;
    channels_ = frame.ch_layout.nb_channels;
    if (channels_ <= 0 || rate_ <= 0) throw AudioDecodeError("The audio stream has no channels or no sample rate.");
    // A header's rate is trusted nowhere else: at 1 Hz a few kilobytes would become hours of
    // audio.
    if (rate_ < minimumInputRate || rate_ > maximumInputRate) {
        throw AudioDecodeError("The audio's sample rate of " + std::to_string(rate_) + " Hz is not usable; "
                               + "it must lie between " + std::to_string(minimumInputRate) + " and "
                               + std::to_string(maximumInputRate) + " Hz.");
    }

    AVChannelLayout input{};
    // A layout that cannot be copied, or has an unspecified order, is replaced by FFmpeg's default
    // layout for that channel count.
    if (av_channel_layout_copy(&input, &frame.ch_layout) < 0 || input.order == AV_CHANNEL_ORDER_UNSPEC) {
        av_channel_layout_uninit(&input);
        av_channel_layout_default(&input, channels_);
    }
    AVChannelLayout mono = AV_CHANNEL_LAYOUT_MONO;
    SwrContext* raw = nullptr;
    int result = swr_alloc_set_opts2(&raw, &mono, AV_SAMPLE_FMT_FLT, outputRate, &input,
                                     AVSampleFormat(format_), rate_, 0, nullptr);
    av_channel_layout_uninit(&input);
    // context_ takes raw before the result is checked, so a throw cannot leak it.
    context_.reset(raw);
    if (result < 0) throw AudioDecodeError("Could not set up resampling: " + AudioDecodeError::describe(result));

    // An explicit matrix: every channel counts equally, whatever its position.
    std::vector<double> matrix(size_t(channels_), 1.0 / channels_);
    result = swr_set_matrix(raw, matrix.data(), channels_);
    if (result >= 0) result = swr_init(raw);
    if (result < 0) throw AudioDecodeError("Could not set up resampling: " + AudioDecodeError::describe(result));
}

void MonoResampler::convert(const uint8_t** input, int count, std::vector<float>& output)
{
    // Upper bound for this input plus buffered samples; output grows by that much and is trimmed
    // back to what swr_convert wrote.
    const int capacity = swr_get_out_samples(context_.get(), count);
    // No room needed: output is left untouched.
    if (capacity <= 0) return;
    const size_t start = output.size();
    output.resize(start + size_t(capacity));
    auto* target = reinterpret_cast<uint8_t*>(output.data() + start);
    const int written = swr_convert(context_.get(), &target, capacity, input, count);
    if (written < 0) {
        // Trimmed back before throwing, so output holds no unwritten slots.
        output.resize(start);
        throw AudioDecodeError("Could not resample the audio: " + AudioDecodeError::describe(written));
    }
    output.resize(start + size_t(written));
    // Float files can hold anything, including NaN and infinities, which would poison every
    // spectrum they touch; they carry no sound, so they become silence (full scale would be
    // heard as speech). Finite values past full scale are clipped.
    for (auto sample = output.begin() + std::ptrdiff_t(start); sample != output.end(); ++sample)
        *sample = std::isfinite(*sample) ? std::clamp(*sample, -1.0f, 1.0f) : 0.0f;
}
