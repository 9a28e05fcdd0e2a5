/*
 * Gathers everything a capture's callbacks hand over from the capture's own threads, so a test can
 * inspect it later. Each delivery is appended under one mutex, together with its size, its arrival
 * time on a clock started at construction, and its level. The getters hand out copies under that
 * same lock. The error count and the time of the first error are atomics kept outside the lock.
 */
#pragma once

#include "support/Eventually.h"

#include <QElapsedTimer>

#include <atomic>
#include <mutex>
#include <numeric>
#include <vector>

// Everything a capture delivered, gathered from its own threads.
class CaptureLog {
public:
    CaptureLog() { clock_.start(); }

    void addSamples(const std::vector<float>& samples, float level)
    {
        std::lock_guard guard(mutex_);
        // The four vectors grow together, one entry per delivery, so the same index in blockSizes,
        // deliveryMs and levels describes the same block.
        samples_.insert(samples_.end(), samples.begin(), samples.end());
        blockSizes_.push_back(samples.size());
        deliveryMs_.push_back(clock_.elapsed());
        levels_.push_back(level);
    }

    std::vector<float> samples() const { std::lock_guard g(mutex_); return samples_; }
    std::vector<std::size_t> blockSizes() const { std::lock_guard g(mutex_); return blockSizes_; }
    std::vector<qint64> deliveryMs() const { std::lock_guard g(mutex_); return deliveryMs_; }
    std::vector<float> levels() const { std::lock_guard g(mutex_); return levels_; }
    // Seconds of 16 kHz audio delivered so far: the stream's own clock rather than the wall's.
    double deliveredSeconds() const
    {
        std::lock_guard g(mutex_);
        // For example, 3200 samples give 0.2 seconds.
        return double(samples_.size()) / 16000.0;
    }

    std::atomic<int> audioDetected{0};
    std::atomic<int> permissionSuspected{0};
    std::atomic<int> errors{0};
    std::atomic<qint64> firstErrorMs{-1};

    void addError()
    {
        qint64 expected = -1;
        // The exchange only succeeds while the value is still -1, so firstErrorMs keeps the time
        // of the first error and later errors only raise the count.
        firstErrorMs.compare_exchange_strong(expected, clock_.elapsed());
        ++errors;
    }

private:
    mutable std::mutex mutex_;
    QElapsedTimer clock_;
    std::vector<float> samples_;
    std::vector<std::size_t> blockSizes_;
    std::vector<qint64> deliveryMs_;
    std::vector<float> levels_;
};
