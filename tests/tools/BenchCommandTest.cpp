/*
 * Tests the bench subcommand by writing reference and hypothesis tab-separated files into a
 * temporary folder and running the tool through runCli, each run in a fresh home of its own. The
 * first test checks that clips are printed in reference order and followed by a summary line. The
 * second test checks that each kind of bad input gets exit status 2, nothing on standard output
 * and a message naming the cause.
 */
#include "CliRun.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

class BenchCommand : public ::testing::Test {
protected:
    QTemporaryDir dir;

    // Uses EXPECT rather than ASSERT, so a file that cannot be opened is reported as a failure but
    // its path is still returned.
    QString write(const QString& name, const QByteArray& content)
    {
        const QString path = dir.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
        return path;
    }

    CliResult bench(const QStringList& arguments)
    {
        return runCli(QStringList{"bench"} + arguments);
    }
};

} // namespace

TEST_F(BenchCommand, ScoresEveryClipInListOrder)
{
    // Covers a comment line, a CRLF line ending, an empty reference for quiet.wav and a clip that
    // has no hypothesis.
    const QString references = write("references.tsv",
                                     "# clips\n"
                                     "a.wav\tThe cat sat.\n"
                                     "ro.wav\tŞtiinţa e bună\r\n"
                                     "quiet.wav\t\n"
                                     "missing.wav\tone two\n");
    const QString hypotheses = write("hyp.tsv",
                                     "ro.wav\tstiinta e buna\n"
                                     "quiet.wav\tThank you.\n"
                                     "a.wav\tthe cat sat down\n");
    // The output follows the reference file's order, not the hypothesis file's, and missing.wav
    // prints with an empty hypothesis. 5 errors of 8 words gives 62.50%; leaving out the 2
    // substitutions gives 3/8, or 37.50%.
    const CliResult run = bench({"--hypotheses", hypotheses, references});
    EXPECT_EQ(run.status, 0) << run.err.toStdString();
    EXPECT_EQ(run.err, "");
    // 1 insertion + 2 substitutions (folded: none) + 2 deletions over 8 reference words.
    EXPECT_EQ(run.out, QString::fromUtf8("a.wav\tthe cat sat down\n"
                                         "ro.wav\tstiinta e buna\n"
                                         "quiet.wav\tThank you.\n"
                                         "missing.wav\t\n"
                                         "WER 62.50% folded 37.50% scored 3 silence 1 hallucinated 1\n"));
}

TEST_F(BenchCommand, RefusesBadInputWithStatusTwo)
{
    const QString good = write("good.tsv", "a.wav\tone\n");
    const QString malformed = write("bad.tsv", "a.wav\tone\nclip.wav\n");
    const QString missing = dir.filePath("nowhere.tsv");

    CliResult run = bench({"--hypotheses", good, malformed});
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "references.tsv line 2 is not \"file<TAB>reference\": clip.wav\n");

    run = bench({"--hypotheses", malformed, good});
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, malformed + " line 2 is not \"file<TAB>hypothesis\": clip.wav\n");

    // An unreadable file is reported whichever argument position it takes.
    for (const QStringList& arguments : {QStringList{"--hypotheses", good, missing},
                                         QStringList{"--hypotheses", missing, good}}) {
        run = bench(arguments);
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.out, "");
        EXPECT_TRUE(run.err.contains("cannot read " + missing)) << run.err.toStdString();
    }

    // Covers too few operands, too many operands and an unknown option, and each one must print
    // the usage.
    for (const QStringList& arguments : {QStringList{good}, QStringList{"--hypotheses", good},
                                         QStringList{"--hypotheses", good, good, good},
                                         QStringList{"--verbose", good, good}}) {
        run = bench(arguments);
        EXPECT_EQ(run.status, 2) << arguments.join(' ').toStdString();
        EXPECT_TRUE(run.err.contains("usage: orvane-cli bench")) << run.err.toStdString();
    }
}
