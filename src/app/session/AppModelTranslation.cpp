#include "app/session/AppModel.h"

AppModel::TranslationModelState AppModel::translationModelState() const
{
    return {};
}

void AppModel::setTranslationTarget(TranslationTarget target)
{
}

void AppModel::setTranslationEngine(TranslationEngineID engine)
{
}

void AppModel::installTranslationModel()
{
}

void AppModel::initializeTranslationState()
{
}

std::shared_ptr<TranslationEngine> AppModel::makeTranslatorIfNeeded()
{
    return {};
}

void AppModel::configureTranslationQueue()
{
}

void AppModel::retranslateExistingSegments()
{
}

QCoro::Task<> AppModel::loadTranslatorIfNeeded()
{
    co_return;
}

QCoro::Task<> AppModel::translationEngineChangedTask()
{
    co_return;
}

void AppModel::appendTranslation(const QString& text)
{
}

void AppModel::resetTranslation()
{
}

QCoro::Task<> AppModel::drainTranslationQueue()
{
    co_return;
}
