#include "app/ui/about/AboutSection.h"

#include "core/session/EngineID.h"
#include "core/support/DownloadProgressText.h"
#include "core/translation/MarianTranslator.h"
#include "core/translation/TranslationEngineID.h"

namespace {

const QString builtIn = QStringLiteral("built into the system");

} // namespace

AboutSection AboutSection::speech(bool appleSupported, qint64 installedBytes)
{
    const QString whisper = QStringLiteral("Whisper runs locally on this computer (MIT licence).");
    AboutSection section{QStringLiteral("Speech to text"), {},
                         appleSupported ? QStringLiteral("Apple Speech runs on-device with no "
                                                         "download. ") + whisper
                                        : whisper};
    for (EngineID engine : EngineID::selectable(appleSupported)) {
        if (engine == EngineID::appleSpeech)
            section.rows.append({QStringLiteral("Apple Speech"), builtIn});
        else
            section.rows.append({QStringLiteral("Whisper large-v3 Turbo"),
                                 installedBytes > 0 ? installedText(installedBytes)
                                                    : QStringLiteral("~1.5 GB download")});
    }
    return section;
}

AboutSection AboutSection::translation(bool appleSupported, qint64 installedBytes)
{
    const QString marian = QStringLiteral("Marian runs locally on this computer (Apache-2.0, "
                                          "CC-BY-4.0 and MIT); see Licences.");
    AboutSection section{QStringLiteral("Translation"), {},
                         appleSupported ? QStringLiteral("Apple Translation is built into the "
                                                         "system. ") + marian
                                        : marian};
    for (TranslationEngineID engine : TranslationEngineID::selectable(appleSupported)) {
        if (engine == TranslationEngineID::apple)
            section.rows.append({QStringLiteral("Apple Translation"), builtIn});
        else
            section.rows.append({QStringLiteral("Local models (EN\u2194RO/ES/IT/FR/PT/JA/KO/ZH)"),
                                 installedBytes > 0
                                     ? installedText(installedBytes)
                                     : MarianTranslator::approximateDownloadSize + QStringLiteral(" download")});
    }
    return section;
}

QString AboutSection::installedText(qint64 bytes)
{
    const QString size = bytes >= 1'000'000'000
                             ? QStringLiteral("%1 GB").arg(double(bytes) / 1e9, 0, 'f', 1)
                             : DownloadProgressText::megabytes(bytes);
    return size + QStringLiteral(" installed");
}

AboutSection AboutSection::resourceUse()
{
    // Measured on a 2-core x86-64 CPU (AMD EPYC, AVX-512 bfloat16):
    // - idle: the window after start with nothing loaded, 65 MB resident and no processor time
    //   over 20 s;
    // - Whisper: bench-whisper_inference, peak RSS 1.79 GB with bfloat16 weights, 3.6-3.7 s of
    //   encoder time per 30 s window plus about 6 ms per decoded token;
    // - Marian: bench-marian_inference, base models 44.7 ms per sentence (RSS 230-390 MB),
    //   tc-big models 167 ms per sentence (RSS 682-945 MB).
    return AboutSection{
        QStringLiteral("Expected resource use"),
        {
            {QStringLiteral("Idle"), QStringLiteral("~65\u2013100 MB RAM \u00B7 ~0% CPU")},
            {QStringLiteral("Whisper Turbo listening"),
             QStringLiteral("~1.8\u20132 GB RAM \u00B7 ~4 s CPU bursts per segment")},
            {QStringLiteral("Marian translation active"),
             QStringLiteral("+~0.2\u20131 GB RAM \u00B7 ~45\u2013170 ms/sentence")},
        },
        QStringLiteral("Approximate, measured on a 2-core x86-64 CPU. Models load on demand; "
                       "no network after download.")};
}
