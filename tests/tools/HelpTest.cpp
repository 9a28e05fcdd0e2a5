/*
 * Runs the tool in a shared fresh home and checks each subcommand's help text against its own
 * usage line, and then the version output. The second test checks that a run with no models
 * installed fails with status 1 and names the install command.
 */
#include "CliRun.h"

#include <QRegularExpression>

// Every subcommand answers -h and --help with its usage and a line for each option its usage
// names, and exit status 0; the tool says its version.
TEST(CliHelp, EverySubcommandDescribesEachOfItsOptions)
{
    // A single home serves every run, and because no models are ever installed there, the second
    // test's runs each lack their model.
    const CliHome home;
    const QProcessEnvironment environment = home.environment();
    for (const char* command : {"bench", "listen", "models", "pack-model", "transcribe", "translate"}) {
        for (const char* flag : {"--help", "-h"}) {
            SCOPED_TRACE(std::string(command) + " " + flag);
            const CliResult result = runCli({QString::fromLatin1(command), QString::fromLatin1(flag)}, environment);
            EXPECT_EQ(result.status, 0) << result.err.toStdString();
            const QStringList lines = result.out.split(QLatin1Char('\n'));
            ASSERT_TRUE(lines.first().startsWith(QStringLiteral("Usage: orvane-cli ") + QLatin1String(command)));
            // Takes every long option, and the short -o, that the first usage line names.
            const QRegularExpression option(QStringLiteral("(--[a-z-]+|-o)\\b"));
            for (const QRegularExpressionMatch& match : option.globalMatch(lines.first())) {
                const QString name = match.captured(1);
                // Adding the space means a described line must name the option exactly, so a line
                // for --total would not count as a line for --to.
                const bool described = std::any_of(lines.begin() + 1, lines.end(), [&](const QString& line) {
                    return line.trimmed().startsWith(name + QLatin1Char(' '));
                });
                EXPECT_TRUE(described) << name.toStdString();
            }
        }
    }
    const CliResult version = runCli({QStringLiteral("--version")}, environment);
    EXPECT_EQ(version.status, 0);
    EXPECT_TRUE(version.out.startsWith(QStringLiteral("orvane-cli "))) << version.out.toStdString();
}

// A missing model is named with the command that installs it.
TEST(CliHelp, AMissingModelNamesTheCommandThatInstallsIt)
{
    const CliHome home;
    const QProcessEnvironment environment = home.environment();
    struct Case {
        QStringList arguments;
        const char* hint;
    };
    const QString clip = QStringLiteral(ORVANE_FIXTURES_DIR "/audio/en-digits-1.wav");
    for (const Case& c : {Case{{"transcribe", clip}, "orvane-cli models install whisper"},
                          Case{{"translate", "--from", "en", "--to", "es", "hello"},
                               "orvane-cli models install en-es"},
                          Case{{"translate", "--from", "es", "--to", "fr", "hola"},
                               "orvane-cli models install es-en and orvane-cli models install en-fr"}}) {
        SCOPED_TRACE(c.arguments.join(u' ').toStdString());
        const CliResult result = runCli(c.arguments, environment);
        EXPECT_EQ(result.status, 1);
        EXPECT_TRUE(result.err.contains(QLatin1String(c.hint))) << result.err.toStdString();
    }
}
