#include "app/session/AppModel.h"

void AppModel::transcribeAudioFile(const QString& path)
{
}

void AppModel::cancelAudioFileTranscription()
{
}

QCoro::Task<> AppModel::runAudioFileTranscription(QString path, CancellationToken cancellation)
{
    co_return;
}

void AppModel::resetAudioFileState()
{
}
