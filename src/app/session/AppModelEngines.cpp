#include "app/session/AppModel.h"

EngineID AppModel::activeEngine() const
{
    return EngineID::whisperTurbo;
}

EngineID AppModel::speechEngine(LanguageChoice language) const
{
    return EngineID::whisperTurbo;
}

AppModel::EngineState AppModel::activeEngineState() const
{
    return {};
}

bool AppModel::isLoadingModels() const
{
    return false;
}

bool AppModel::canUnloadModels() const
{
    return false;
}

QCoro::Task<> AppModel::ensureEngineInstalled(bool showsBanner, SpeechEngine::Progress onProgress)
{
    co_return;
}

QCoro::Task<> AppModel::ensureEngineLoaded()
{
    co_return;
}

void AppModel::install(EngineID engine)
{
}

void AppModel::unloadAllModels()
{
}

void AppModel::refreshModelStates()
{
}

void AppModel::initializeEngineStates()
{
}

void AppModel::refreshEngineStates()
{
}

TaskHandle AppModel::startEngineInstall(EngineID engine, bool showsBanner,
                                  SpeechEngine::Progress onProgress)
{
    return {};
}

QCoro::Task<> AppModel::loadSelectedEngineIfNeeded()
{
    co_return;
}

QCoro::Task<> AppModel::prepareActiveEngine()
{
    co_return;
}

QCoro::Task<> AppModel::activeEngineChanged()
{
    co_return;
}

void AppModel::publishEngineProgress(EngineID id, double fraction)
{
}

void AppModel::setEngineState(EngineID engine, EngineState state)
{
}

bool AppModel::isInstalled(EngineID engine) const
{
    return false;
}
