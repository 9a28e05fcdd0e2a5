#pragma once

#include <QStringList>

#include <memory>

class SpeechAnalysisSession;
class SpeechAssetInstallation;

// The operating system's on-device speech recogniser with per-locale assets. Linux has none;
// the Apple Speech engine is written against this interface so that its rules hold wherever
// such a recogniser exists.
class OnDeviceSpeechAnalyzer {
public:
    virtual ~OnDeviceSpeechAnalyzer() = default;

    virtual QStringList supportedLocales() const = 0;
    virtual QStringList installedLocales() const = 0;
    // The download of a locale's assets, or null when there is nothing to install.
    virtual std::shared_ptr<SpeechAssetInstallation> assetInstallationRequest(const QString& locale) = 0;
    virtual std::shared_ptr<SpeechAnalysisSession> makeSession(const QString& locale) = 0;
    // Lets the system release the speech models it keeps for us.
    virtual void endRetention() = 0;
};
