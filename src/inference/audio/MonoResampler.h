#pragma once

#include <cstdint>
#include <memory>
#include <vector>

struct AVFrame;
struct SwrContext;

// Turns decoded frames of whatever layout and rate into mono 16 kHz float samples appended to an
// output. Every channel counts equally; every sample comes out finite and within -1..1. Rebuilt
// when the stream changes format midway (some MP3 and ADTS files do). Throws AudioDecodeError,
// also for a sample rate no real recording has.
class MonoResampler {
public:
    static constexpr int outputRate = 16000;
    static constexpr int minimumInputRate = 1000;
    static constexpr int maximumInputRate = 768000;

    MonoResampler();
    ~MonoResampler();

    void push(const AVFrame& frame, std::vector<float>& output);
    // Hands out what the filter still holds at the end of the stream.
    void flush(std::vector<float>& output);

private:
    struct ContextFreer {
        void operator()(SwrContext* context) const;
    };

    bool matches(const AVFrame& frame) const;
    void configure(const AVFrame& frame, std::vector<float>& output);
    void convert(const uint8_t** input, int count, std::vector<float>& output);

    std::unique_ptr<SwrContext, ContextFreer> context_;
    int format_ = -1;
    int rate_ = 0;
    int channels_ = 0;
};
