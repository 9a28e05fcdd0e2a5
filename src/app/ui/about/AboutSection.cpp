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
    // Measured on one 2-core Intel Xeon, CPU class AVX512_CORE_AMX (bfloat16 products), as the
    // application runs there:
    // - idle: benchmarks/results/idle.txt, the window after start with nothing loaded, 65 MB
    //   resident and no processor time over 20 s;
    // - Whisper: bench-live_latency at the native class in benchmarks/results/cpu-classes.md,
    //   peak resident memory while listening 1.78 GB, text 1.13-1.52 s after a 2-10 s segment
    //   closes (median close-to-text);
    // - Marian: bench-marian_inference in the same file, bfloat16 with the int8 decoder as the
    //   translator loads it: base models 36.3 ms per sentence (RSS 280 MB), tc-big models
    //   135.0 ms per sentence (RSS 1126 MB).
    return AboutSection{
        QStringLiteral("Expected resource use"),
        {
            {QStringLiteral("Idle"), QStringLiteral("~65 MB RAM \u00B7 ~0% CPU")},
            {QStringLiteral("Whisper Turbo listening"),
             QStringLiteral("~1.8 GB RAM \u00B7 ~1.1\u20131.5 s per segment")},
            {QStringLiteral("Marian translation active"),
             QStringLiteral("+~0.3\u20131.1 GB RAM \u00B7 ~36\u2013135 ms/sentence")},
        },
        QStringLiteral("Approximate, measured on a 2-core Intel Xeon with AVX-512 and AMX; older "
                       "processors take longer. Models load on demand; no network after download.")};
}
