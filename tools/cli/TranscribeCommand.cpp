#include "FileTranscription.h"

#include "core/speech/WhisperEngine.h"
#include "core/support/DescribedError.h"

#include <QTextStream>

namespace {

const char* const usage = "usage: orvane-cli transcribe [--model DIR] [--language CODE] FILE...\n";

} // namespace

int runTranscribe(const QStringList& arguments)
{
    QTextStream out(stdout);
    QTextStream err(stderr);
    QString modelFolder;
    QString languageCode = QStringLiteral("en");
    QStringList files;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& argument = arguments[i];
        if ((argument == QLatin1String("--model") || argument == QLatin1String("--language"))
            && i + 1 < arguments.size()) {
            (argument == QLatin1String("--model") ? modelFolder : languageCode) = arguments[++i];
        } else if (argument.startsWith(QLatin1String("--"))) {
            err << "orvane-cli transcribe: unknown option " << argument << '\n' << usage;
            return 2;
        } else {
            files << argument;
        }
    }
    const std::optional<LanguageChoice> language = FileTranscription::parseLanguage(languageCode);
    if (!language) {
        err << "orvane-cli transcribe: unknown language " << languageCode << '\n';
        return 2;
    }
    if (files.isEmpty()) {
        err << usage;
        return 2;
    }

    const std::unique_ptr<WhisperEngine> engine = FileTranscription::loadEngine(modelFolder, err);
    if (!engine) return 1;
    for (const QString& file : files) {
        if (files.size() > 1) out << "# " << file << '\n';
        try {
            for (const QString& text : FileTranscription::transcribe(*engine, file, *language))
                out << text << '\n';
        } catch (...) {
            // Whatever it is, out of memory included, it ends this file with a message.
            out.flush();
            err << file << ": " << DescribedError::descriptionOf(std::current_exception()) << '\n';
            return 1;
        }
        out.flush();
    }
    return 0;
}
