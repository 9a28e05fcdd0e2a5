#include "app/session/AppModel.h"

void AppModel::listen()
{
}

void AppModel::pause()
{
}

void AppModel::stop()
{
}

QCoro::Task<> AppModel::beginListening()
{
    co_return;
}

QCoro::Task<> AppModel::pauseListening()
{
    co_return;
}

QCoro::Task<> AppModel::stopListening()
{
    co_return;
}

void AppModel::startNewSession()
{
}

void AppModel::handleSegmentResult(const EngineOutput& output)
{
}

void AppModel::startTimer()
{
}

void AppModel::accumulateElapsed()
{
}

QCoro::Task<> AppModel::ensureMicrophoneAccess()
{
    co_return;
}
