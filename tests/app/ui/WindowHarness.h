#pragma once

#include "support/controller/ControllerHarness.h"
#include "support/controller/HeldInstall.h"

#include "app/ui/MainWindow.h"
#include "app/ui/content/ContentView.h"
#include "app/ui/update/AppUpdater.h"

#include <QTest>
#include <gtest/gtest.h>

#include <memory>

// A real main window over a controller built from the harness's fakes, shown on the offscreen
// platform so shortcuts and visibility behave as on screen.
struct WindowHarness {
    ControllerHarness controller;
    std::unique_ptr<AppModel> model;
    // Never asked to check: nothing leaves the machine.
    AppUpdater updater{QUrl(QStringLiteral("http://127.0.0.1:9/feed.json")),
                       QVersionNumber(1, 0)};
    std::unique_ptr<MainWindow> window;

    // Adjust controller's fields before calling start().
    void start() { start(controller.services()); }

    // A window over a controller with these services, e.g. the harness's with real captures.
    void start(AppModelServices services)
    {
        model = std::make_unique<AppModel>(std::move(services));
        window = std::make_unique<MainWindow>(*model, updater);
        window->show();
        window->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        QApplication::setActiveWindow(window.get());
    }

    // A window without the speech model, whose download the test ends by hand.
    void startWithHeldDownload(const HeldInstall& download)
    {
        controller.installed[EngineID::whisperTurbo] = false;
        AppModelServices services = controller.services();
        services.installEngine = download.installer();
        start(std::move(services));
    }

    ContentView& content() const { return *window->content(); }

    // Resizes the window and returns once it has taken the size, or the nearest its limits allow.
    bool resizeTo(QSize size)
    {
        window->resize(size);
        return waitUntil([&] {
            return window->size() == size.expandedTo(window->minimumSize()).boundedTo(window->maximumSize());
        });
    }

    // Presses a shortcut in the window, as the keyboard would.
    void press(QKeySequence keys)
    {
        const QKeyCombination combination = keys[0];
        QTest::keyClick(window.get(), combination.key(), combination.keyboardModifiers());
    }

    // Gives the system capture one utterance the segmenter hears, in 80 ms blocks as a real
    // capture delivers.
    void speak()
    {
        FakeLiveCapture* capture = controller.capture(AudioMixer::Channel::system);
        if (!capture) return;
        const std::vector<float> voice = speechThenSilence(2.0, 1.0);
        for (size_t at = 0; at < voice.size(); at += 1280) {
            const size_t end = std::min(voice.size(), at + 1280);
            capture->deliver(std::vector<float>(voice.begin() + at, voice.begin() + end));
        }
    }
};
