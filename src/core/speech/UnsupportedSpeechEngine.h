#pragma once

#include "core/session/SpeechEngine.h"

// Stands in for an engine this machine cannot run: loading and transcribing fail with
// modelNotInstalled, unloading and preparing do nothing.
class UnsupportedSpeechEngine : public SpeechEngine {
public:
    explicit UnsupportedSpeechEngine(EngineID id) : id_(id) {}

    EngineID id() const override { return id_; }
    QFuture<void> load(Progress progress) override;
    QFuture<void> unload() override;
    QFuture<EngineOutput> transcribe(std::vector<float> samples, LanguageChoice language) override;

private:
    EngineID id_;
};
