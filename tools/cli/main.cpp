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

const std::array commands{
    Command{"bench", "bench (--hypotheses HYP.tsv | --model DIR [--language CODE]) REFERENCES.tsv",
            runBench},
    Command{"listen",
            "listen [--model DIR] [--language CODE] [--source system|microphone|both] "
            "[--translate CODE] [--translation-models DIR] [--seconds N] [--profile DIR] [--partial]",
            runListen},
    Command{"models", "models list | install NAME | verify | remove NAME", runModels},
    Command{"pack-model", "pack-model DIR OUT.zip", runPackModel},
    Command{"transcribe", "transcribe [--model DIR] [--language CODE] [--format txt|srt|vtt|json] [-o OUT] FILE...", runTranscribe},
    Command{"translate", "translate [--models DIR] --from CODE --to CODE [TEXT...]", runTranslate},
};

void printHelp(QTextStream& out)
{
    out << "Usage: orvane-cli <command> [options]\n\nCommands:\n";
    for (const Command& command : commands) out << "  " << command.usage << '\n';
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Orvane"));
    QCoreApplication::setApplicationName(QStringLiteral("Orvane"));
    QStringList arguments = QCoreApplication::arguments().mid(1);
    QTextStream out(stdout);
    QTextStream err(stderr);
    if (arguments.isEmpty() || arguments.first() == QLatin1String("--help")
        || arguments.first() == QLatin1String("-h")) {
        printHelp(arguments.isEmpty() ? err : out);
        return arguments.isEmpty() ? 2 : 0;
    }
    const QString name = arguments.takeFirst();
    for (const Command& command : commands) {
        if (name == QLatin1String(command.name)) return command.run(arguments);
    }
    err << "orvane-cli: unknown command \"" << name << "\"\n";
    printHelp(err);
    return 2;
}
