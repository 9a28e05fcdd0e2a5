#pragma once

#include <QWidget>

class ActivityBanner;
class AppModel;
class ErrorBanner;
class PermissionBanner;

// The banners between the header and the controls, each shown while its condition holds, in
// this order: the unreachable sound server, silent system audio, microphone access, the error,
// the model activity.
class BannerStack : public QWidget {
    Q_OBJECT
public:
    explicit BannerStack(AppModel& model, QWidget* parent = nullptr);

    PermissionBanner* soundServerBanner() const { return soundServer_; }
    PermissionBanner* systemAudioBanner() const { return systemAudio_; }
    PermissionBanner* microphoneBanner() const { return microphone_; }
    ErrorBanner* errorBanner() const { return error_; }
    ActivityBanner* activityBanner() const { return activity_; }

private:
    void refresh();
    void retry();
    // No settings program could be started: says which were tried and what to do instead.
    void noSoundSettings();

    AppModel& model_;
    PermissionBanner* soundServer_;
    PermissionBanner* systemAudio_;
    PermissionBanner* microphone_;
    ErrorBanner* error_;
    ActivityBanner* activity_;
};
