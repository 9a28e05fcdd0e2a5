#include "inference/audio/AudioFileLoader.h"

#include "inference/audio/AudioDecodeError.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include <algorithm>
#include <cmath>
#include <memory>
#include <mutex>

namespace {

std::string describe(int code)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

struct FormatCloser {
    void operator()(AVFormatContext* context) const { avformat_close_input(&context); }
};
struct CodecFreer {
    void operator()(AVCodecContext* context) const { avcodec_free_context(&context); }
};
struct PacketFreer {
    void operator()(AVPacket* packet) const { av_packet_free(&packet); }
};
struct FrameFreer {
    void operator()(AVFrame* frame) const { av_frame_free(&frame); }
};
struct ResamplerFreer {
    void operator()(SwrContext* context) const { swr_free(&context); }
};

// Turns decoded frames of whatever layout and rate into mono 16 kHz samples appended to the
// output. Rebuilt when the stream changes format midway (some MP3 and ADTS files do).
class MonoResampler {
public:
    explicit MonoResampler(std::vector<float>& output) : output_(output) {}

    void push(const AVFrame& frame)
    {
        if (!matches(frame)) configure(frame);
        convert(const_cast<const uint8_t**>(frame.extended_data), frame.nb_samples);
    }

    void flush()
    {
        if (context_) convert(nullptr, 0);
    }

private:
    bool matches(const AVFrame& frame) const
    {
        return context_ && frame.format == format_ && frame.sample_rate == rate_
            && frame.ch_layout.nb_channels == channels_;
    }

    void configure(const AVFrame& frame)
    {
        flush();
        format_ = frame.format;
        rate_ = frame.sample_rate;
        channels_ = frame.ch_layout.nb_channels;
        if (channels_ <= 0 || rate_ <= 0) throw AudioDecodeError("The audio stream has no channels or no sample rate.");

        AVChannelLayout input{};
        if (av_channel_layout_copy(&input, &frame.ch_layout) < 0 || input.order == AV_CHANNEL_ORDER_UNSPEC) {
            av_channel_layout_uninit(&input);
            av_channel_layout_default(&input, channels_);
        }
        AVChannelLayout mono = AV_CHANNEL_LAYOUT_MONO;
        SwrContext* raw = nullptr;
        int result = swr_alloc_set_opts2(&raw, &mono, AV_SAMPLE_FMT_FLT, AudioFileLoader::sampleRate,
                                         &input, AVSampleFormat(format_), rate_, 0, nullptr);
        av_channel_layout_uninit(&input);
        context_.reset(raw);
        if (result < 0) throw AudioDecodeError("Could not set up resampling: " + describe(result));

        // An explicit matrix: every channel counts equally, whatever its position.
        std::vector<double> matrix(size_t(channels_), 1.0 / channels_);
        result = swr_set_matrix(raw, matrix.data(), channels_);
        if (result >= 0) result = swr_init(raw);
        if (result < 0) throw AudioDecodeError("Could not set up resampling: " + describe(result));
    }

    void convert(const uint8_t** input, int count)
    {
        const int capacity = swr_get_out_samples(context_.get(), count);
        if (capacity <= 0) return;
        const size_t start = output_.size();
        output_.resize(start + size_t(capacity));
        auto* target = reinterpret_cast<uint8_t*>(output_.data() + start);
        const int written = swr_convert(context_.get(), &target, capacity, input, count);
        if (written < 0) {
            output_.resize(start);
            throw AudioDecodeError("Could not resample the audio: " + describe(written));
        }
        output_.resize(start + size_t(written));
    }

    std::vector<float>& output_;
    std::unique_ptr<SwrContext, ResamplerFreer> context_;
    int format_ = -1;
    int rate_ = 0;
    int channels_ = 0;
};

size_t expectedSampleCount(const AVFormatContext& format, const AVStream& stream)
{
    double seconds = 0;
    if (stream.duration > 0) seconds = double(stream.duration) * av_q2d(stream.time_base);
    else if (format.duration > 0) seconds = double(format.duration) / AV_TIME_BASE;
    // Cap the guess at a day so a broken header cannot make us reserve absurd amounts.
    if (seconds <= 0 || seconds > 86400) return 0;
    // Durations estimated from the bit rate can be a little short; falling short by one sample
    // would double the buffer.
    return size_t(seconds * 1.02 * AudioFileLoader::sampleRate) + AudioFileLoader::sampleRate;
}

// Float files can hold anything, including NaN and infinities, which would poison every
// spectrum they touch and make the model emit garbage; they become silence or full scale.
void keepInRange(std::vector<float>& samples)
{
    for (float& sample : samples) sample = std::isnan(sample) ? 0.0f : std::clamp(sample, -1.0f, 1.0f);
}

} // namespace

std::vector<float> AudioFileLoader::load(const std::string& path)
{
    static std::once_flag quiet;
    std::call_once(quiet, [] { av_log_set_level(AV_LOG_QUIET); });

    AVFormatContext* rawFormat = nullptr;
    int result = avformat_open_input(&rawFormat, path.c_str(), nullptr, nullptr);
    if (result < 0) throw AudioDecodeError(describe(result) + ".");
    std::unique_ptr<AVFormatContext, FormatCloser> format(rawFormat);

    result = avformat_find_stream_info(format.get(), nullptr);
    if (result < 0) throw AudioDecodeError("The file's streams cannot be read: " + describe(result) + ".");

    const AVCodec* codec = nullptr;
    const int streamIndex = av_find_best_stream(format.get(), AVMEDIA_TYPE_AUDIO, -1, -1, &codec, 0);
    if (streamIndex < 0 || !codec) throw AudioDecodeError("The file contains no audio stream.");
    const AVStream& stream = *format->streams[streamIndex];

    std::unique_ptr<AVCodecContext, CodecFreer> decoder(avcodec_alloc_context3(codec));
    if (!decoder) throw AudioDecodeError("Out of memory.");
    result = avcodec_parameters_to_context(decoder.get(), stream.codecpar);
    if (result >= 0) result = avcodec_open2(decoder.get(), codec, nullptr);
    if (result < 0) throw AudioDecodeError("The audio codec cannot be opened: " + describe(result) + ".");

    std::vector<float> samples;
    samples.reserve(expectedSampleCount(*format, stream));
    MonoResampler resampler(samples);
    std::unique_ptr<AVPacket, PacketFreer> packet(av_packet_alloc());
    std::unique_ptr<AVFrame, FrameFreer> frame(av_frame_alloc());
    if (!packet || !frame) throw AudioDecodeError("Out of memory.");

    int lastError = 0;
    auto drainFrames = [&] {
        while (true) {
            const int received = avcodec_receive_frame(decoder.get(), frame.get());
            if (received == AVERROR(EAGAIN) || received == AVERROR_EOF) return;
            if (received < 0) {
                lastError = received;
                return;
            }
            resampler.push(*frame);
            av_frame_unref(frame.get());
        }
    };

    while ((result = av_read_frame(format.get(), packet.get())) >= 0) {
        if (packet->stream_index == streamIndex) {
            // A damaged packet costs a few milliseconds, not the whole file.
            const int sent = avcodec_send_packet(decoder.get(), packet.get());
            if (sent < 0 && sent != AVERROR(EAGAIN)) lastError = sent;
            drainFrames();
        }
        av_packet_unref(packet.get());
    }
    if (result != AVERROR_EOF) lastError = result;
    avcodec_send_packet(decoder.get(), nullptr);
    drainFrames();
    resampler.flush();

    if (samples.empty() && lastError < 0)
        throw AudioDecodeError("The audio data cannot be decoded: " + describe(lastError) + ".");
    keepInRange(samples);
    if (samples.capacity() > samples.size() + samples.size() / 8) samples.shrink_to_fit();
    return samples;
}
