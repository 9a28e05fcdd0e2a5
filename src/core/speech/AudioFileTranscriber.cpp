#include "core/speech/AudioFileTranscriber.h"

#include "core/session/SpeechEngine.h"
#include "core/session/SpeechSegmenter.h"
#include "core/speech/AudioFileError.h"
#include "core/speech/AudioFileSupport.h"
#include "inference/audio/AudioDecodeError.h"
#include "inference/audio/AudioFileLoader.h"

#include <QFile>
#include <QFileInfo>

namespace AudioFileTranscriber {

PreparedAudioFile prepare(const QString& path)
{
    if (!AudioFileSupport::isSupported(path))
        throw AudioFileError::unsupportedFormat(QFileInfo(path).suffix());

    PreparedAudioFile prepared;
    try {
        prepared.samples = AudioFileLoader::load(QFile::encodeName(path).toStdString());
    } catch (const AudioDecodeError& error) {
        throw AudioFileError::loadFailed(QString::fromUtf8(error.what()));
    }
    if (prepared.samples.size() < size_t(SpeechEngine::minimumSamples)) throw AudioFileError::noAudio();

    prepared.segments = segments(prepared.samples);
    prepared.duration = double(prepared.samples.size()) / AudioFileLoader::sampleRate;
    return prepared;
}

std::vector<std::vector<float>> segments(std::span<const float> samples)
{
    std::vector<std::vector<float>> found;
    if (samples.empty()) return found;
    SpeechSegmenter segmenter;
    segmenter.onSegment = [&found](std::vector<float> segment) { found.push_back(std::move(segment)); };
    segmenter.append(samples);
    segmenter.flush();
    if (found.empty()) found.emplace_back(samples.begin(), samples.end());
    return found;
}

} // namespace AudioFileTranscriber
