#include "app/session/AppModel.h"

QCoro::Task<> AppModel::startCapture()
{
    co_return;
}

QCoro::Task<> AppModel::startMicrophoneCapture(bool allowingSystemAudio)
{
    co_return;
}

QCoro::Task<> AppModel::stopCapture()
{
    co_return;
}

void AppModel::wireCapture(LiveCapture& capture, AudioMixer::Channel channel)
{
}

void AppModel::receive(AudioMixer::Channel channel, std::vector<float> samples)
{
}

void AppModel::captureFailed(AudioMixer::Channel channel, std::exception_ptr error)
{
}
