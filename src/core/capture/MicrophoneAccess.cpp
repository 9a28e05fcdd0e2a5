/*
 * Maps each access outcome to the banner's title and detail text. A granted outcome gives empty
 * strings for both, which matches needsBanner() being false for it.
 */
#include "core/capture/MicrophoneAccess.h"

QString MicrophoneAccess::bannerTitle() const
{
    switch (value_) {
    case granted: return QString();
    case refused: return QStringLiteral("Microphone permission needed");
    case promptUnavailable: return QStringLiteral("The microphone was not granted");
    }
    // Reached only if value_ holds something other than the three enumerators, and then the title
    // is empty.
    return {};
}

QString MicrophoneAccess::bannerDetail() const
{
    switch (value_) {
    case granted: return QString();
    case refused:
        return QStringLiteral("Allow Orvane to record in your sound settings, then press Retry. "
                              "Choose “System audio” to record without the microphone.");
    case promptUnavailable:
        return QStringLiteral("The sound server gave no answer for the microphone. Restart Orvane "
                              "and try again.");
    }
    return {};
}
