/*
 * Drives the CLI's models subcommands end to end against a loopback model host. SetUp copies the
 * en-es translation files, except marian-config.json, into a temporary upstream folder and
 * publishes that folder on the HubServer under a fixed repo and commit. It then writes a
 * catalog.json into the test's own home that points at the server. Every CLI call goes through
 * run, which passes that catalog through ORVANE_MARIAN_CATALOG, and lineOf picks a model's
 * tab-separated row out of "models list" output. The tests install, use, verify, corrupt and
 * remove a model, check that one missing file makes a model not installed, and check that bad
 * requests exit with status 2.
 */
#include "support/Fixtures.h"
#include "support/HubServer.h"
#include "CliRun.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

const QString repo = QStringLiteral("Helsinki-NLP/opus-mt-en-es");
const QString commit = QStringLiteral("fdaddf76f50fcc1583ba42f95965862a7ab30f97");

// The en-es fixture laid out as its upstream repository on a loopback model host, named by a
// catalog override; the command runs in a home of its own.
class ModelsCommandTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const QString fixture = Fixtures::path(QStringLiteral("translation/en-es"));
        QJsonArray files;
        for (const QString& name : QDir(fixture).entryList(QDir::Files)) {
            // marian-config.json is kept out of both the upstream folder and the catalog's file
            // list, so an install receives only the other files.
            if (name == QLatin1String("marian-config.json")) continue;
            ASSERT_TRUE(QFile::copy(fixture + u'/' + name, upstream.filePath(name)));
            files.append(QJsonObject{{"path", name}});
        }
        // The commit is passed twice. model.safetensors, named in the last argument, is the file
        // that "models list" later reports with a host-declared SHA-256.
        server.publishFolder(repo, commit, commit, upstream.path(), {"model.safetensors"});
        // byteSize 4000000 is what the install progress and the list row print as "4 MB". The
        // files array holds the names collected by the loop above.
        const QJsonObject model{{"direction", "en-es"}, {"repo", repo}, {"revision", commit},
                                {"files", files}, {"byteSize", 4000000}, {"license", "Apache-2.0"},
                                {"pairTitle", "English → Spanish"}};
        QFile file(home.filePath("catalog.json"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // The catalog's host is the server's base URL, so every download in these tests stays on
        // loopback.
        file.write(QJsonDocument(QJsonObject{{"host", server.baseUrl()}, {"models", QJsonArray{model}}})
                       .toJson());
    }

    CliResult run(const QStringList& arguments)
    {
        // The home's environment keeps the CLI's state away from the real user's home. The added
        // variable makes it read this test's catalog in place of its own.
        QProcessEnvironment environment = home.environment();
        environment.insert("ORVANE_MARIAN_CATALOG", home.filePath("catalog.json"));
        return runCli(arguments, environment);
    }

    // Returns the first output line whose first tab-separated column is exactly name, so "en-es"
    // cannot match a longer name. When no row matches it returns an empty string, and an endsWith
    // check on that fails instead of crashing.
    QString lineOf(const QString& out, const QString& name)
    {
        for (const QString& line : out.split(u'\n')) {
            if (line.startsWith(name + u'\t')) return line;
        }
        return {};
    }

    CliHome home;
    QTemporaryDir upstream;
    HubServer server;
};

} // namespace

TEST_F(ModelsCommandTest, InstallsListsVerifiesAndRemovesAModel)
{
    const QString installed = home.filePath(".orvane/models/Marian/en-es");
    // Before anything is installed the catalog model is already listed, with the state in its last
    // column.
    EXPECT_TRUE(lineOf(run({"models", "list"}).out, "en-es").endsWith("\tnot installed"));

    const CliResult install = run({"models", "install", "en-es"});
    ASSERT_EQ(install.status, 0) << install.err.toStdString();
    EXPECT_TRUE(install.out.contains("en-es: installed in " + installed)) << install.out.toStdString();
    EXPECT_TRUE(install.err.contains("en-es: 100% of 4 MB")) << install.err.toStdString();
    // --models takes the Marian parent folder, and the installed en-es folder inside it is what
    // gets loaded.
    const CliResult translated = run({"translate", "--models", home.filePath(".orvane/models/Marian"),
                                      "--from", "en", "--to", "es", "three seven."});
    EXPECT_EQ(translated.out, QStringLiteral("tres siete.\n")) << translated.err.toStdString();

    const CliResult listed = run({"models", "list"});
    // Row layout: name, repo@the first 12 characters of the commit, size, weights file, where the
    // digest comes from, and state.
    EXPECT_EQ(lineOf(listed.out, "en-es"),
              "en-es\t" + repo + "@" + commit.left(12)
                  + "\t4 MB\tmodel.safetensors\thost-declared SHA-256\tinstalled");
    // The whisper row shows up although the catalog lists only en-es, and its digest is pinned
    // rather than declared by the host.
    EXPECT_TRUE(lineOf(listed.out, "whisper").contains("\tmodel.safetensors\tpinned SHA-256\tnot installed"))
        << listed.out.toStdString();

    const CliResult verified = run({"models", "verify"});
    EXPECT_EQ(verified.status, 0);
    EXPECT_TRUE(verified.out.contains("en-es: ok (")) << verified.out.toStdString();

    // One flipped byte in the weights.
    QFile weights(installed + "/model.safetensors");
    ASSERT_TRUE(weights.open(QIODevice::ReadWrite));
    weights.seek(200);
    // peek reads the byte at offset 200 without moving the position, so the write below replaces
    // that same byte with its 0x10 bit flipped.
    const char byte = weights.peek(1).at(0);
    weights.write(QByteArray(1, char(byte ^ 0x10)));
    weights.close();
    const CliResult tampered = run({"models", "verify"});
    // A digest mismatch makes verify exit with status 1 and name the file.
    EXPECT_EQ(tampered.status, 1);
    EXPECT_TRUE(tampered.out.contains("en-es: model.safetensors does not match its SHA-256"))
        << tampered.out.toStdString();

    EXPECT_EQ(run({"models", "remove", "en-es"}).status, 0);
    EXPECT_FALSE(QDir(installed).exists());
    EXPECT_TRUE(lineOf(run({"models", "list"}).out, "en-es").endsWith("\tnot installed"));
    // Removing a model that is no longer installed fails with status 1.
    EXPECT_EQ(run({"models", "remove", "en-es"}).status, 1);
}

// "installed" means the files a model loads are there, not only a marker of an earlier install.
TEST_F(ModelsCommandTest, AModelMissingAFileIsListedAsNotInstalled)
{
    const QString whisper = home.filePath(".orvane/models/Whisper/models/openai/whisper-large-v3-turbo");
    const QString marian = home.filePath(".orvane/models/Marian/en-es");
    const auto copyFolder = [](const QString& from, const QString& to) {
        ASSERT_TRUE(QDir().mkpath(to));
        for (const QString& name : QDir(from).entryList(QDir::Files))
            ASSERT_TRUE(QFile::copy(from + u'/' + name, to + u'/' + name));
    };
    copyFolder(Fixtures::path("whisper-tiny-digits"), whisper);
    copyFolder(Fixtures::path("translation/en-es"), marian);
    // Only the whisper folder gets the install marker, while the Marian folder has none. In both,
    // a renamed file must still read as not installed.
    QFile marker(whisper + "/.orvane-installed");
    ASSERT_TRUE(marker.open(QIODevice::WriteOnly));
    marker.close();
    struct Case {
        QString model;
        QString folder;
        QString file;
    };
    const std::vector<Case> cases{
        {"whisper", whisper, "tokenizer.json"},
        {"whisper", whisper, "preprocessor_config.json"},
        {"en-es", marian, "model.safetensors"},
        {"en-es", marian, "vocab.json"},
    };
    // Each case renames one file away and then back, so the next case starts from a complete
    // folder again.
    for (const Case& c : cases) {
        SCOPED_TRACE((c.model + " without " + c.file).toStdString());
        // The tab before "installed" keeps a "\tnot installed" row from passing this check.
        EXPECT_TRUE(lineOf(run({"models", "list"}).out, c.model).endsWith("\tinstalled"));
        const QString path = c.folder + u'/' + c.file;
        ASSERT_TRUE(QFile::rename(path, path + ".gone"));
        EXPECT_TRUE(lineOf(run({"models", "list"}).out, c.model).endsWith("\tnot installed"));
        ASSERT_TRUE(QFile::rename(path + ".gone", path));
    }
}

TEST_F(ModelsCommandTest, BadArgumentsAndUnknownNamesAreRefused)
{
    // Usage errors exit with status 2: no subcommand, a missing model name, an unknown subcommand,
    // an extra argument, and a model name that is not in the catalog.
    for (const QStringList& arguments :
         {QStringList{"models"}, QStringList{"models", "install"}, QStringList{"models", "frobnicate"},
          QStringList{"models", "list", "extra"}, QStringList{"models", "install", "xx-yy"}}) {
        SCOPED_TRACE(arguments.join(' ').toStdString());
        const CliResult result = run(arguments);
        EXPECT_EQ(result.status, 2);
        EXPECT_FALSE(result.err.isEmpty());
    }
}
