/*
 * Resamples a mono float block with one swr_convert call, then drains the filter with empty input
 * until it yields nothing.
 */
#include "inference/audio/SampleRateConverter.h"

#include "inference/audio/AudioDecodeError.h"

extern "C" {
#include <libavutil/channel_layout.h>
#include <libswresample/swresample.h>
}

#include <memory>

std::vector<float> SampleRateConverter::convert(std::span<const float> samples, int fromRate, int toRate)
{
    if (fromRate <= 0 || toRate <= 0) throw AudioDecodeError("Sample rates must be positive.");
    // Equal rates return a plain copy.
    if (fromRate == toRate) return {samples.begin(), samples.end()};

    AVChannelLayout mono = AV_CHANNEL_LAYOUT_MONO;
    SwrContext* raw = nullptr;
    if (swr_alloc_set_opts2(&raw, &mono, AV_SAMPLE_FMT_FLT, toRate, &mono, AV_SAMPLE_FMT_FLT, fromRate,
                            0, nullptr) < 0
        || swr_init(raw) < 0) {
        // Freed here because the owning pointer is not yet set up.
        swr_free(&raw);
        throw AudioDecodeError("The resampler cannot be set up.");
    }
    std::unique_ptr<SwrContext, void (*)(SwrContext*)> context(raw, [](SwrContext* c) { swr_free(&c); });

    // swr's estimate plus 64 spare samples.
    std::vector<float> output(size_t(swr_get_out_samples(raw, int(samples.size()))) + 64);
    auto* out = reinterpret_cast<uint8_t*>(output.data());
    const auto* in = reinterpret_cast<const uint8_t*>(samples.data());
    int written = swr_convert(raw, &out, int(output.size()), &in, int(samples.size()));
    if (written < 0) throw AudioDecodeError("The audio cannot be resampled.");
    size_t total = size_t(written);
    // Drain what the filter still holds.
    while (true) {
        // Keeps at least 64 free slots for each drain call, growing to 1024 past total when fewer
        // remain.
        if (total + 64 > output.size()) output.resize(total + 1024);
        out = reinterpret_cast<uint8_t*>(output.data() + total);
        written = swr_convert(raw, &out, int(output.size() - total), nullptr, 0);
        if (written < 0) throw AudioDecodeError("The audio cannot be resampled.");
        // Zero written means the filter is empty.
        if (written == 0) break;
        total += size_t(written);
    }
    output.resize(total);
    return output;
}
