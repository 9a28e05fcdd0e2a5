/*
 * Streams one audio track of a file as mono 16 kHz floats. read() hands out samples from a pending
 * buffer. When that buffer runs dry, decodeMore() reads one packet, and drainFrames() pulls every
 * frame the codec has ready through the MonoResampler into the buffer. At end of input, finish()
 * drains the codec and then the resampler. All FFmpeg objects live in State under deleters, so a
 * throw from the constructor frees whatever was already opened. A running sample count is checked
 * against a limit taken from the file's declared length.
 */
#include "inference/audio/AudioFileDecoder.h"

#include "inference/audio/AudioDecodeError.h"
#include "inference/audio/MonoResampler.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <algorithm>
#include <mutex>

namespace {


// unique_ptr deleters: the FFmpeg free functions take the address of the pointer and null it, so
// each one works on its own local copy.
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

// 24 h at 16 000 Hz is 1 382 400 000 samples.
const size_t maximumSamples = size_t(AudioFileDecoder::maximumSeconds * AudioFileDecoder::sampleRate);

std::string tooLong()
{
    // maximumSeconds / 3600 is 24, so the message names 24 hours.
    return "The audio lasts longer than " + std::to_string(int(AudioFileDecoder::maximumSeconds / 3600))
        + " hours; split it into shorter files.";
}

// Where the output stops: the declared length with room for durations that run a little short,
// or the day-long maximum when the file declares nothing trustworthy (past it, the file is
// refused). A length guessed from the
// bit rate says nothing about the content, so it bounds nothing.
size_t sampleLimit(const AVFormatContext& format, const AVStream& stream)
{
    if (format.duration_estimation_method == AVFMT_DURATION_FROM_BITRATE) return maximumSamples;
    double seconds = 0;
    // The stream's duration in its own time base comes first; the container's duration, counted in
    // AV_TIME_BASE units, is the fallback.
    if (stream.duration > 0) seconds = double(stream.duration) * av_q2d(stream.time_base);
    else if (format.duration > 0) seconds = double(format.duration) / AV_TIME_BASE;
    // A header claiming days is not refused here: a truncated file may well claim too much.
    if (seconds <= 0 || seconds > AudioFileDecoder::maximumSeconds) return maximumSamples;
    // Example: a declared 10 s gives 10 × 1.02 × 16 000 + 16 000 = 179 200 samples, that is 11.2
    // s.
    return std::min(maximumSamples, size_t(seconds * 1.02 * AudioFileDecoder::sampleRate) + AudioFileDecoder::sampleRate);
}

} // namespace

// pending holds resampled samples not yet handed out, read from pendingOffset on. produced counts
// every sample ever appended to pending, for comparison with limit. lastError keeps the latest
// FFmpeg failure so finish() can name it when nothing decoded.
struct AudioFileDecoder::State {
    std::unique_ptr<AVFormatContext, FormatCloser> format;
    std::unique_ptr<AVCodecContext, CodecFreer> decoder;
    std::unique_ptr<AVPacket, PacketFreer> packet;
    std::unique_ptr<AVFrame, FrameFreer> frame;
    int streamIndex = -1;
    MonoResampler resampler;
    std::vector<float> pending;
    size_t pendingOffset = 0;
    size_t produced = 0; // samples handed to pending so far
    size_t limit = maximumSamples;
    int lastError = 0;
    bool finished = false;
};

AudioFileDecoder::AudioFileDecoder(const std::string& path)
    : state_(std::make_unique<State>())
{
    // FFmpeg's log level is process-wide, so it is set once for all decoders.
    static std::once_flag quiet;
    std::call_once(quiet, [] { av_log_set_level(AV_LOG_QUIET); });

    AVFormatContext* rawFormat = nullptr;
    int result = avformat_open_input(&rawFormat, path.c_str(), nullptr, nullptr);
    if (result < 0) throw AudioDecodeError(AudioDecodeError::describe(result) + ".");
    // Owned right after opening, so any later throw closes the input.
    state_->format.reset(rawFormat);

    result = avformat_find_stream_info(rawFormat, nullptr);
    if (result < 0) throw AudioDecodeError("The file's streams cannot be read: " + AudioDecodeError::describe(result) + ".");

    const AVCodec* codec = nullptr;
    // The chosen audio stream also yields its decoder; a stream without one is refused.
    state_->streamIndex = av_find_best_stream(rawFormat, AVMEDIA_TYPE_AUDIO, -1, -1, &codec, 0);
    if (state_->streamIndex < 0 || !codec) throw AudioDecodeError("The file contains no audio stream.");
    const AVStream& stream = *rawFormat->streams[state_->streamIndex];
    state_->limit = sampleLimit(*rawFormat, stream);

    state_->decoder.reset(avcodec_alloc_context3(codec));
    if (!state_->decoder) throw AudioDecodeError("Out of memory.");
    // The stream's parameters are copied into the codec context before opening; a failure in
    // either step gives the same message.
    result = avcodec_parameters_to_context(state_->decoder.get(), stream.codecpar);
    if (result >= 0) result = avcodec_open2(state_->decoder.get(), codec, nullptr);
    if (result < 0) throw AudioDecodeError("The audio codec cannot be opened: " + AudioDecodeError::describe(result) + ".");

    state_->packet.reset(av_packet_alloc());
    state_->frame.reset(av_frame_alloc());
    if (!state_->packet || !state_->frame) throw AudioDecodeError("Out of memory.");
}

AudioFileDecoder::~AudioFileDecoder() = default;

// Collects up to count samples, copying from pending and decoding another packet each time pending
// is used up. A packet may yield nothing (another stream, codec delay), so decodeMore can run
// several times per call. Fewer than count come back only once the stream has finished.
std::vector<float> AudioFileDecoder::read(std::size_t count)
{
    State& s = *state_;
    std::vector<float> block;
    while (block.size() < count) {
        if (s.pendingOffset < s.pending.size()) {
            const size_t take = std::min(count - block.size(), s.pending.size() - s.pendingOffset);
            const auto from = s.pending.begin() + std::ptrdiff_t(s.pendingOffset);
            block.insert(block.end(), from, from + std::ptrdiff_t(take));
            s.pendingOffset += take;
            continue;
        }
        // Clearing rather than keeping consumed samples stops pending from growing; its capacity
        // is reused.
        s.pending.clear();
        s.pendingOffset = 0;
        if (s.finished) break;
        decodeMore();
    }
    return block;
}

void AudioFileDecoder::decodeMore()
{
    State& s = *state_;
    const size_t before = s.pending.size();
    const int result = av_read_frame(s.format.get(), s.packet.get());
    if (result >= 0) {
        // Packets of other streams are dropped.
        if (s.packet->stream_index == s.streamIndex) {
            // A damaged packet costs a few milliseconds, not the whole file.
            const int sent = avcodec_send_packet(s.decoder.get(), s.packet.get());
            // Send failures other than EAGAIN are remembered, and decoding goes on with the next
            // packet.
            if (sent < 0 && sent != AVERROR(EAGAIN)) s.lastError = sent;
            drainFrames();
        }
        // The one packet is reused for every read, so its data is released each time.
        av_packet_unref(s.packet.get());
    } else {
        // A read failure other than end of file is remembered; either way the stream ends here.
        if (result != AVERROR_EOF) s.lastError = result;
        finish();
    }

    s.produced += s.pending.size() - before;
    // With the day-long limit the file is refused. With a limit from the declared length, the
    // surplus is cut and output ends. Example: limit 179 200 and produced 180 000 gives 800
    // samples dropped from the end of pending.
    if (s.produced > s.limit) {
        if (s.limit == maximumSamples) throw AudioDecodeError(tooLong());
        s.pending.resize(s.pending.size() - (s.produced - s.limit));
        s.produced = s.limit;
        s.finished = true;
    }
}

void AudioFileDecoder::drainFrames()
{
    State& s = *state_;
    while (true) {
        // EAGAIN (the codec needs input) and EOF (fully drained) end the loop normally; other
        // errors are recorded and stop draining.
        const int received = avcodec_receive_frame(s.decoder.get(), s.frame.get());
        if (received == AVERROR(EAGAIN) || received == AVERROR_EOF) return;
        if (received < 0) {
            s.lastError = received;
            return;
        }
        s.resampler.push(*s.frame, s.pending);
        // Releases the frame's buffers so the same frame can be refilled.
        av_frame_unref(s.frame.get());
    }
}

void AudioFileDecoder::finish()
{
    State& s = *state_;
    // A null packet puts the codec into draining, so its delayed frames come out.
    avcodec_send_packet(s.decoder.get(), nullptr);
    drainFrames();
    // The resampler's buffered tail follows the last frames.
    s.resampler.flush(s.pending);
    s.finished = true;
    // A file is refused only when nothing at all came out and an error was seen; partial decodes
    // keep what they got.
    if (s.produced == 0 && s.pending.empty() && s.lastError < 0)
        throw AudioDecodeError("The audio data cannot be decoded: " + AudioDecodeError::describe(s.lastError) + ".");
}
