/*
 * Test double for the on-device speech analyser: tests set its public fields (supported and
 * installed locales, preferred rate, scripted results, failure and hold flags) and afterwards read
 * back the recorded calls and counters. An Installation steps its reported progress through fixed
 * fractions, waiting for each to be polled, then adds its locale to installed under the shared
 * mutex. A Session records each analyze call in analyses, can block until cancelAndFinishNow
 * releases it, and returns the scripted results. Installations and sessions hold a reference to
 * the analyser, so it must outlive them.
 */
#pragma once

#include "core/speech/OnDeviceSpeechAnalyzer.h"
#include "core/speech/SpeechAnalysisSession.h"
#include "core/speech/SpeechAssetInstallation.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <thread>

// Stands in for the system's on-device analyser, which Linux does not have. Records every
// call; sessions answer from a script and can be held until cancelled.
class FakeSpeechAnalyzer : public OnDeviceSpeechAnalyzer {
public:
    // One recorded analyze call: the session's locale plus the samples and rate it was given.
    struct Analysis {
        QString locale;
        std::vector<float> samples;
        int sampleRate;
    };

    class Installation : public SpeechAssetInstallation {
    public:
        explicit Installation(FakeSpeechAnalyzer& owner, QString locale) : owner_(owner), locale_(std::move(locale)) {}
        // Each read counts as a look; downloadAndInstall watches this count to tell that the
        // current step has been seen.
        double fractionCompleted() const override
        {
            ++looks_;
            return fraction_.load();
        }
        void downloadAndInstall() override
        {
            // Each step lasts until the engine has looked at it, so every step is reported however
            // the threads are scheduled; one that never looks only makes this slower.
            for (double f : {0.0, 0.3, 0.6, 0.9}) {
                fraction_ = f;
                const int looked = looks_;
                // The five-second cap per step stops an install from hanging when nothing polls;
                // with no polling at all the four steps take about twenty seconds.
                const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
                while (looks_ == looked && std::chrono::steady_clock::now() < deadline)
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            // The failure comes after the 0.9 step and before 1.0, so a failed install never
            // reports completion and never adds its locale to installed.
            if (owner_.installationFails) throw std::runtime_error("asset download failed");
            fraction_ = 1.0;
            // Uses the owner's mutex because installedLocales reads installed under the same lock
            // from another thread.
            std::lock_guard lock(owner_.mutex);
            owner_.installed << locale_;
        }

    private:
        FakeSpeechAnalyzer& owner_;
        QString locale_;
        std::atomic<double> fraction_ = 0.0;
        // Mutable so the const fractionCompleted can still count its reads.
        mutable std::atomic<int> looks_ = 0;
    };

    class Session : public SpeechAnalysisSession {
    public:
        Session(FakeSpeechAnalyzer& owner, QString locale) : owner_(owner), locale_(std::move(locale)) {}
        // Reads the owner's field on each call, so changing preferredRate affects sessions that
        // already exist.
        std::optional<int> bestAvailableSampleRate() const override { return owner_.preferredRate; }
        std::vector<Result> analyze(const std::vector<float>& samples, int sampleRate) override
        {
            {
                // Recorded before any hold, so a blocked call already shows up in
                // analysesSnapshot.
                std::lock_guard lock(owner_.mutex);
                owner_.analyses.push_back({locale_, samples, sampleRate});
            }
            std::unique_lock lock(mutex_);
            if (owner_.holdAnalyses) {
                // Tells the test that an analysis has reached the wait, so a cancel sent after
                // this really interrupts it.
                owner_.running = true;
                cancelledSignal_.wait(lock, [this] { return cancelled_; });
            }
            // Cancellation takes precedence over analysisFails; a session cancelled before analyze
            // throws at once, held or not.
            if (cancelled_) throw std::runtime_error("analysis cancelled");
            if (owner_.analysisFails) throw std::runtime_error("analyser failed");
            return owner_.results;
        }
        void cancelAndFinishNow() override
        {
            // The flag is set under the session mutex, so a waiter cannot check it and then miss
            // the notify.
            std::lock_guard lock(mutex_);
            cancelled_ = true;
            cancelledSignal_.notify_all();
        }

    private:
        FakeSpeechAnalyzer& owner_;
        QString locale_;
        std::mutex mutex_;
        std::condition_variable cancelledSignal_;
        bool cancelled_ = false;
    };

    QStringList supportedLocales() const override { return supported; }
    QStringList installedLocales() const override
    {
        std::lock_guard lock(mutex);
        return installed;
    }
    std::shared_ptr<SpeechAssetInstallation> assetInstallationRequest(const QString& locale) override
    {
        // Every request is counted, including those answered with nullptr when nothingToInstall is
        // set.
        ++installationRequests;
        if (nothingToInstall) return nullptr;
        return std::make_shared<Installation>(*this, locale);
    }
    std::shared_ptr<SpeechAnalysisSession> makeSession(const QString& locale) override
    {
        // Each call gives a new session with its own cancel state; cancelling one does not release
        // the others.
        return std::make_shared<Session>(*this, locale);
    }
    void endRetention() override { ++retentionEnds; }

    std::vector<Analysis> analysesSnapshot() const
    {
        // Copies under the lock so a test can inspect while sessions on other threads keep
        // appending.
        std::lock_guard lock(mutex);
        return analyses;
    }

    // Guards installed and analyses; the other fields are either atomic or set by the test before
    // use.
    mutable std::mutex mutex;
    QStringList supported{"en_US", "es_ES", "it_IT", "fr_FR", "pt_BR", "ja_JP", "ko_KR", "zh_CN"};
    QStringList installed;
    std::optional<int> preferredRate = 16000;
    std::vector<SpeechAnalysisSession::Result> results;
    std::vector<Analysis> analyses;
    bool nothingToInstall = false;
    bool installationFails = false;
    std::atomic<bool> analysisFails = false;
    std::atomic<bool> holdAnalyses = false;
    std::atomic<bool> running = false;
    std::atomic<int> installationRequests = 0;
    std::atomic<int> retentionEnds = 0;
};
