/*
 * Runs the translate subcommand on the fixture translation folder, through runCli, with text taken
 * from arguments or from standard input. It covers a direct pair, a pair that goes through
 * English, MARIAN_DEBUG output, and failures with status 1 (model missing or malformed) and status
 * 2 (unknown language).
 */
#include "support/Fixtures.h"
#include "CliRun.h"

#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

CliResult translate(const QStringList& arguments, const QByteArray& input = {})
{
    // The optional bytes are fed to standard input, which is used when no text is given as
    // arguments.
    return runCli(QStringList{"translate"} + arguments, input);
}

// The folder holds one subfolder per direction, such as en-es.
QString models() { return Fixtures::path("translation"); }

} // namespace

TEST(TranslateCommand, TranslatesArgumentsOrInputLines)
{
    // Each text argument gets its own output line, in order.
    const CliResult arguments = translate(
        {"--models", models(), "--from", "en", "--to", "ja", "three seven.", "Three seven. one two."});
    EXPECT_EQ(arguments.status, 0) << arguments.err.toStdString();
    EXPECT_EQ(arguments.out, QStringLiteral("三七。\n三七。一二。\n"));

    // Raw values work too; Spanish to Korean goes through English.
    const CliResult lines = translate({"--models", models(), "--from", "spanish", "--to", "ko"},
                                      "tres siete.\n\nCinco.\n");
    EXPECT_EQ(lines.status, 0) << lines.err.toStdString();
    EXPECT_EQ(lines.out, QStringLiteral("삼 칠.\n\n오.\n"));
}

TEST(TranslateCommand, DebugOutputShowsTokensAndSteps)
{
    const CliHome home;
    QProcessEnvironment environment = home.environment();
    // Debug lines go to standard output ahead of the translation, which stays the last line.
    environment.insert("MARIAN_DEBUG", "1");
    const CliResult result =
        runCli({"translate", "--models", models(), "--from", "en", "--to", "es", "five"}, environment);
    EXPECT_EQ(result.status, 0) << result.err.toStdString();
    EXPECT_TRUE(result.out.contains(QRegularExpression("^Marian token: \\d+ ▁five 3$",
                                                       QRegularExpression::MultilineOption)))
        << result.out.toStdString();
    // The 3 here matches the token number at the end of the "▁five" line above.
    EXPECT_TRUE(result.out.contains("Marian sourceIDs: [3, 0]\n"));
    EXPECT_TRUE(result.out.contains("Marian step 0: 63 cinco\n"));
    EXPECT_TRUE(result.out.endsWith("\ncinco\n"));
}

TEST(TranslateCommand, FailuresPrintTheDescription)
{
    QTemporaryDir empty;
    const CliResult missing =
        translate({"--models", empty.path(), "--from", "en", "--to", "es", "three"});
    EXPECT_EQ(missing.status, 1);
    // With no direction folder the message is the install hint, with status 1.
    EXPECT_EQ(missing.err, QStringLiteral("The Marian translation models are not installed.\n"
                                          "Install it with: orvane-cli models install en-es\n"));

    QDir(empty.path()).mkpath("en-es");
    // Four model files are copied next to a marian-config.json that holds only max_length. The
    // expected error names the missing eos_token_id.
    for (const char* name : {"config.json", "model.safetensors", "source.spm", "vocab.json"})
        QFile::copy(models() + "/en-es/" + name, empty.path() + "/en-es/" + QLatin1String(name));
    QFile broken(empty.path() + "/en-es/marian-config.json");
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    broken.write("{\"max_length\": 64}");
    broken.close();
    const CliResult malformed =
        translate({"--models", empty.path(), "--from", "en", "--to", "es", "three"});
    EXPECT_EQ(malformed.status, 1);
    EXPECT_EQ(malformed.err, QStringLiteral("Could not load the translation model: "
                                            "marian-config.json: \"eos_token_id\" is missing\n"));

    const CliResult unknown = translate({"--models", models(), "--from", "de", "--to", "es", "x"});
    // An unknown language is a bad request, with status 2, before any model is loaded.
    EXPECT_EQ(unknown.status, 2);
    EXPECT_TRUE(unknown.err.contains("unknown language de"));
}
