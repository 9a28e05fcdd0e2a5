#include "app/session/AppModel.h"

QCoro::Task<> AppModel::ensureTranslationModels(TranslationLanguage source, TranslationLanguage target)
{
    co_return;
}

std::optional<TaskHandle> AppModel::startMarianModelTask(MarianDirection direction,
                                                   std::function<void(double)> onProgress)
{
    return {};
}

void AppModel::cancelMarianModelDownload(MarianDirection direction)
{
}

QCoro::Task<> AppModel::runTranslationInstallTask()
{
    co_return;
}

void AppModel::cancelAppleTranslationInstall()
{
}

void AppModel::refreshTranslationStates()
{
}

bool AppModel::isAnyMarianDirectionInstalled() const
{
    return false;
}

void AppModel::updateTranslationRouteNote(TranslationEngineID route, TranslationLanguage source,
                                    TranslationLanguage target)
{
}

QCoro::Task<> AppModel::ensureAppleTranslationPair(TranslationLanguage source,
                                             TranslationLanguage target)
{
    co_return;
}

QCoro::Task<> AppModel::installAppleTranslationPair(TranslationLanguage source,
                                              TranslationLanguage target, QString pair)
{
    co_return;
}

void AppModel::clearAppleTranslationActivity()
{
}
