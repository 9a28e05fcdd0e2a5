#pragma once

#include <QString>

#include <optional>

// Where one model (a speech engine or a translation model) stands, as the window shows it.
struct ModelState {
    enum Kind { notInstalled, installing, installed, loading, ready, failed };

    Kind kind = notInstalled;
    // The completed fraction while installing.
    double fraction = 0.0;
    // The failure's description when failed; while installing, how far the download has come
    // in bytes, rate and time left. Braced so that {kind} initialises it without a
    // missing-initializer warning.
    QString message{};

    static ModelState installingAt(double fraction, const QString& detail = {})
    {
        return {installing, fraction, detail};
    }
    static ModelState failedWith(const QString& message) { return {failed, 0.0, message}; }
    bool isBusy() const { return kind == installing || kind == loading; }
    bool operator==(const ModelState&) const = default;
};

// What the activity banner shows: a message and a progress fraction, none for a spinner.
struct ModelActivity {
    QString message;
    std::optional<double> progress;
    // Shown after the message: a download's bytes, rate and time left.
    QString detail{};
    bool operator==(const ModelActivity&) const = default;
};
