#pragma once

#include <QString>

#include <optional>

// Where one model (a speech engine or a translation model) stands, as the window shows it.
struct ModelState {
    enum Kind { notInstalled, installing, installed, loading, ready, failed };

    Kind kind = notInstalled;
    // The completed fraction while installing.
    double fraction = 0.0;
    // The failure's description when failed; braced so that {kind} initialises it without a
    // missing-initializer warning.
    QString message{};

    static ModelState installingAt(double fraction) { return {installing, fraction, {}}; }
    static ModelState failedWith(const QString& message) { return {failed, 0.0, message}; }
    bool isBusy() const { return kind == installing || kind == loading; }
    bool operator==(const ModelState&) const = default;
};

// What the activity banner shows: a message and a progress fraction, none for a spinner.
struct ModelActivity {
    QString message;
    std::optional<double> progress;
    bool operator==(const ModelActivity&) const = default;
};
