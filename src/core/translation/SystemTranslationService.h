#pragma once

#include <QString>

// The operating system's on-device translation service, as the translation engine and the
// install flow use it. Languages are the service's identifiers ("en", "ja", ...). Calls block
// and run on the caller's executor; failures are exceptions whose message describes them.
// Linux has no such service: the application never creates one, tests use a fake.
class SystemTranslationService {
public:
    enum class PairStatus { installed, supported, unsupported };

    virtual ~SystemTranslationService() = default;

    virtual PairStatus status(const QString& source, const QString& target) = 0;
    // Downloads what the pair needs.
    virtual void prepare(const QString& source, const QString& target) = 0;
    // Translates with a session bound to the installed source language and the target.
    virtual QString translate(const QString& text, const QString& source,
                              const QString& target) = 0;
};
