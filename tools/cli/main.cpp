/*
 * Entry point of the command-line tool. It sets the application's organization and name, answers
 * the global --help, -h and --version, and dispatches the first argument to the matching entry of
 * a fixed table of subcommands. Each entry carries a name, a one-line usage, a longer help text
 * and the function that runs with the remaining arguments. A "--help" or "-h" anywhere after a
 * known command prints that command's help instead of running it. An empty or unknown command
 * prints the general help on standard error and exits with 2.
 */
#include "Command.h"

#include <QCoreApplication>
#include <QTextStream>

#include <array>

// The subcommands, each defined in its own file.
int runBench(const QStringList& arguments);
int runListen(const QStringList& arguments);
int runModels(const QStringList& arguments);
int runPackModel(const QStringList& arguments);
int runTranscribe(const QStringList& arguments);
int runTranslate(const QStringList& arguments);

namespace {

// printHelp lists the commands in this order, and dispatch runs the first entry whose name
// matches.
const std::array commands{
    Command{"bench", "bench (--hypotheses HYP.tsv | --model DIR [--language CODE]) REFERENCES.tsv",
            "Word error rate of transcriptions against a clip list (TSV: file, words).\n"
            "  --hypotheses HYP.tsv  score these transcriptions (TSV: file, text)\n"
            "  --model DIR           transcribe the clips with the Whisper model in DIR\n"
            "  --language CODE       the clips' language (default en)\n",
            runBench},
    Command{"listen",
            "listen [--model DIR] [--language CODE] [--source system|microphone|both] "
            "[--translate CODE] [--translation-models DIR] [--seconds N] [--profile DIR] [--partial]",
            "Listens like the window's Listen button, printing transcript: and translation: lines.\n"
            "  --model DIR               the Whisper model folder (default: the installed one)\n"
            "  --language CODE           the spoken language (default en)\n"
            "  --source SOURCE           system, microphone or both (default system)\n"
            "  --translate CODE          also translate each segment into this language\n"
            "  --translation-models DIR  the translation models folder (default: the installed ones)\n"
            "  --seconds N               stop after N seconds (default: at Ctrl+C)\n"
            "  --profile DIR             keep transcript, settings and dictionary in DIR (default: temporary)\n"
            "  --partial                 also print partial: lines, the words still being spoken\n",
            runListen},
    Command{"models", "models list | install NAME | verify | remove NAME",
            "The catalog's models (whisper and translation directions such as en-es).\n"
            "  list          each model with its source and whether it is installed\n"
            "  install NAME  download and verify one, with progress on standard error\n"
            "  verify        re-hash every installed file (exit status 1 on a mismatch)\n"
            "  remove NAME   delete one\n",
            runModels},
    Command{"pack-model", "pack-model DIR OUT.zip",
            "Packs a translation model folder into an archive and prints its catalog entry.\n", runPackModel},
    Command{"transcribe",
            "transcribe [--model DIR] [--language CODE] [--format txt|srt|vtt|json] [-o OUT] FILE...",
            "Transcribes audio files.\n"
            "  --model DIR      the Whisper model folder (default: the installed one)\n"
            "  --language CODE  the spoken language (default en)\n"
            "  --format FORMAT  txt (a line per segment), srt, vtt or json (default txt)\n"
            "  -o OUT           write to the file OUT (or, for several files, the folder OUT)\n",
            runTranscribe},
    Command{"translate", "translate [--models DIR] --from CODE --to CODE [TEXT...]",
            "Translates each TEXT, or each line of standard input, with the installed models.\n"
            "  --models DIR  the translation models folder (default: the installed ones)\n"
            "  --from CODE   the language of the text\n"
            "  --to CODE     the language to translate into\n",
            runTranslate},
};

void printHelp(QTextStream& out)
{
    out << "Usage: orvane-cli <command> [options]\n\nCommands:\n";
    // Only the short usage lines are listed here; the longer help text appears only when one
    // command is asked about.
    for (const Command& command : commands) out << "  " << command.usage << '\n';
    out << "\norvane-cli <command> --help describes a command's options; --version prints the version.\n";
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // Qt derives its standard locations and default QSettings from these names, so they are set
    // before any command runs.
    QCoreApplication::setOrganizationName(QStringLiteral("Orvane"));
    QCoreApplication::setApplicationName(QStringLiteral("Orvane"));
    // mid(1) drops the program's own name, leaving the command and its options.
    QStringList arguments = QCoreApplication::arguments().mid(1);
    QTextStream out(stdout);
    QTextStream err(stderr);
    if (arguments.isEmpty() || arguments.first() == QLatin1String("--help")
        || arguments.first() == QLatin1String("-h")) {
        // No arguments counts as a usage error, so help goes to standard error with status 2; an
        // explicit request goes to standard output with status 0.
        printHelp(arguments.isEmpty() ? err : out);
        return arguments.isEmpty() ? 2 : 0;
    }
    if (arguments.first() == QLatin1String("--version")) {
        out << "orvane-cli " << ORVANE_VERSION << '\n';
        return 0;
    }
    const QString name = arguments.takeFirst();
    for (const Command& command : commands) {
        if (name != QLatin1String(command.name)) continue;
        // This looks through all remaining arguments, so a text of "--help" given to translate
        // shows the help instead of being translated.
        if (arguments.contains(QLatin1String("--help")) || arguments.contains(QLatin1String("-h"))) {
            out << "Usage: orvane-cli " << command.usage << "\n\n" << command.help;
            return 0;
        }
        return command.run(arguments);
    }
    // Names are matched exactly, so an abbreviation or a different case lands here.
    err << "orvane-cli: unknown command \"" << name << "\"\n";
    printHelp(err);
    return 2;
}
