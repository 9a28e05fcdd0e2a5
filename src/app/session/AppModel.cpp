#include "app/session/AppModel.h"

AppModel::AppModel(AppModelServices services, QObject* parent)
    : QObject(parent)
    , services_(std::move(services))
{
}

bool AppModel::isActive() const
{
    return false;
}

QString AppModel::elapsedText() const
{
    return {};
}

bool AppModel::hasTranscriptText() const
{
    return false;
}

bool AppModel::canSave() const
{
    return false;
}

void AppModel::clearTranscript()
{
}

void AppModel::copyTranscript()
{
}

void AppModel::copyTranslation()
{
}

void AppModel::setAudioSource(AudioSource source)
{
}

void AppModel::setSelectedEngine(EngineID engine)
{
}

void AppModel::setLanguage(LanguageChoice language)
{
}

void AppModel::dismissErrorBanner()
{
}

void AppModel::persistTranscriptNow()
{
}

void AppModel::readSettings()
{
}

void AppModel::restoreTranscript()
{
}

void AppModel::setErrorBanner(std::optional<QString> text)
{
}

void AppModel::flashMessage(const QString& text)
{
}

void AppModel::scheduleTranscriptSave()
{
}

void AppModel::discardStoredTranscript()
{
}

void AppModel::appendSegment(const QString& text)
{
}

QString AppModel::rebuiltTranscript() const
{
    return {};
}

QString AppModel::translationSourceCode() const
{
    return {};
}
AppModel::~AppModel() = default;
