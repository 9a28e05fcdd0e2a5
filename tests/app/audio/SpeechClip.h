#pragma once

#include <QFile>
#include <QProcess>
#include <QString>

#include <cstring>

#include <vector>

// Real speech from espeak-ng as a WAV file to play, and the same clip converted by sox to
// 16 kHz mono float, the form a capture should deliver.
struct SpeechClip {
    QString wavPath;
    std::vector<float> reference;

    static SpeechClip make(const QString& folder, const QString& text)
    {
        SpeechClip clip{folder + "/speech.wav", {}};
        const QString raw = folder + "/speech.f32";
        if (QProcess::execute("espeak-ng", {"-w", clip.wavPath, text}) != 0)
            return clip;
        if (QProcess::execute("sox", {clip.wavPath, "-r", "16000", "-c", "1", "-e",
                                      "floating-point", "-b", "32", "-t", "raw", raw})
            != 0)
            return clip;
        QFile file(raw);
        if (!file.open(QIODevice::ReadOnly))
            return clip;
        const QByteArray bytes = file.readAll();
        clip.reference.resize(bytes.size() / sizeof(float));
        std::memcpy(clip.reference.data(), bytes.constData(),
                    clip.reference.size() * sizeof(float));
        return clip;
    }
};
