#pragma once

// A pending download of a locale's speech assets from the system's asset inventory.
class SpeechAssetInstallation {
public:
    virtual ~SpeechAssetInstallation() = default;

    // From 0 to 1; safe to read from any thread while downloadAndInstall runs.
    virtual double fractionCompleted() const = 0;
    // Blocks until the assets are installed; throws the system's error on failure.
    virtual void downloadAndInstall() = 0;
};
