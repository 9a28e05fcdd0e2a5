#pragma once

#include <QByteArray>
#include <QString>
#include <exception>

// Base of every typed error: each subsystem's error class derives from it, carries its case and
// the user-facing description fixed at construction. Failures travel as exceptions of these
// types, also through the futures of actors (see SerialExecutor).
class DescribedError : public std::exception {
public:
    explicit DescribedError(QString description);

    const QString& description() const noexcept { return description_; }
    const char* what() const noexcept override { return utf8_.constData(); }

    // The user-facing text of any failure: a DescribedError's description, a sentence for running
    // out of memory, another exception's message, or "Unknown error".
    static QString descriptionOf(const std::exception_ptr& failure);

private:
    QString description_;
    QByteArray utf8_;
};
