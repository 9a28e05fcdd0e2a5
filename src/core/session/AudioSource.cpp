/*
 * Maps each AudioSource value to fixed strings through a table indexed by the enum, and works out
 * which mixer channels a source feeds. fromRawValue compares against each case's rawValue, so any
 * string not in the table gives nullopt.
 */
#include "core/session/AudioSource.h"

#include <array>

namespace {

// One row of persisted and display strings. Each accessor turns its field into a QString from
// Latin-1 on every call.
struct SourceInfo {
    const char* rawValue;
    const char* title;
    const char* shortTitle;
    const char* statusWord;
    const char* iconName;
    const char* detail;
};

// Indexed by AudioSource::Value.
const std::array<SourceInfo, 3> sources{{
    {"system", "System", "System", "system", "speaker.wave.2.fill", "What this computer is playing"},
    {"microphone", "Microphone", "Mic", "mic", "mic.fill", "Your voice, from the microphone"},
    {"both", "Both", "Both", "both", "arrow.triangle.merge", "System audio mixed with your voice"},
}};

const SourceInfo& info(AudioSource source)
{
    // The enum value is the index, so the rows must stay in the order system, microphone, both.
    return sources[static_cast<size_t>(static_cast<AudioSource::Value>(source))];
}

} // namespace

const QList<AudioSource>& AudioSource::allCases()
{
    static const QList<AudioSource> cases{system, microphone, both};
    return cases;
}

std::optional<AudioSource> AudioSource::fromRawValue(const QString& rawValue)
{
    for (AudioSource source : allCases()) {
        if (source.rawValue() == rawValue) return source;
    }
    return std::nullopt;
}

QString AudioSource::rawValue() const
{
    return QString::fromLatin1(info(*this).rawValue);
}

QString AudioSource::title() const
{
    return QString::fromLatin1(info(*this).title);
}

QString AudioSource::shortTitle() const
{
    return QString::fromLatin1(info(*this).shortTitle);
}

QString AudioSource::statusWord() const
{
    return QString::fromLatin1(info(*this).statusWord);
}

QString AudioSource::iconName() const
{
    return QString::fromLatin1(info(*this).iconName);
}

QString AudioSource::detail() const
{
    return QString::fromLatin1(info(*this).detail);
}

bool AudioSource::usesSystemAudio() const
{
    // True for system and both.
    return value_ != microphone;
}

bool AudioSource::usesMicrophone() const
{
    // True for microphone and both.
    return value_ != system;
}

QList<AudioMixer::Channel> AudioSource::channels() const
{
    QList<AudioMixer::Channel> channels;
    // System goes in before microphone, so both gives {system, microphone}, the same order in
    // which drain visits channels.
    if (usesSystemAudio()) channels << AudioMixer::Channel::system;
    if (usesMicrophone()) channels << AudioMixer::Channel::microphone;
    return channels;
}
