#pragma once

#include "core/session/EngineID.h"
#include "core/support/DescribedError.h"

#include <QString>
#include <optional>

// A speech engine's failure, worded for the user.
class EngineError : public DescribedError {
public:
    enum class Case {
        modelNotInstalled,
        modelDownloadFailed,
        unsupportedLanguage,
        transcriptionFailed,
        notLoaded,
        emptyAudio,
    };

    static EngineError modelNotInstalled(EngineID engine);
    static EngineError modelDownloadFailed(EngineID engine, const std::optional<QString>& detail);
    // `language` is the language's title, such as "Romanian".
    static EngineError unsupportedLanguage(EngineID engine, const QString& language);
    static EngineError transcriptionFailed(const QString& message);
    static EngineError notLoaded();
    static EngineError emptyAudio();

    Case errorCase() const { return case_; }
    // The engine named by the first three cases.
    std::optional<EngineID> engine() const { return engine_; }
    // What the case carries besides the engine: the download detail, the language or the message.
    const std::optional<QString>& argument() const { return argument_; }

private:
    EngineError(Case errorCase, std::optional<EngineID> engine, std::optional<QString> argument,
                QString description);

    Case case_;
    std::optional<EngineID> engine_;
    std::optional<QString> argument_;
};
