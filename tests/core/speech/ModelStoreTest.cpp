/*
 * Tests ModelStore's file-system side: finding Whisper model folders under a root, deciding
 * whether a model is installed from its files and marker files, making engines by id, and naming
 * an installed model from its config. Each test runs inside a TemporaryHome, so AppPaths
 * directories and base() both point into a throwaway folder. Most folders are built from empty
 * files; the naming test instead copies the tiny fixture model and edits its config.json in place.
 */
#include "SpeechTestSupport.h"

#include "core/session/EngineError.h"
#include "core/speech/ModelStore.h"
#include "core/speech/UnsupportedSpeechEngine.h"
#include "core/speech/WhisperEngine.h"
#include "core/support/AppPaths.h"
#include "support/BlockingWait.h"
#include "support/TemporaryHome.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

namespace {

// Creates the parent folders, then an empty file; an open failure is fatal but returns only from
// this helper.
void touch(const QString& path)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
}

// The files of a complete model folder; the installed check needs every one of them.
const QStringList loadedFiles{"config.json", "generation_config.json", "preprocessor_config.json",
                               "tokenizer.json", "model.safetensors"};

// A folder with the files the store looks at (empty files: the store never reads them).
void makeModelFolder(const QString& folder, bool complete = true)
{
    // With complete false, tokenizer.json alone is skipped, leaving a folder that has config.json
    // but cannot load.
    for (const QString& name : loadedFiles)
        if (complete || name != "tokenizer.json") touch(folder + "/" + name);
}

class ModelStoreTest : public ::testing::Test {
protected:
    // A root inside the temporary home for tests that pass the folder directly instead of going
    // through AppPaths.
    QString base() const { return home.path() + "/base"; }
    TemporaryHome home;
};

} // namespace

TEST_F(ModelStoreTest, FindsModelFoldersAtAnyDepthSortedByPath)
{
    makeModelFolder(base() + "/models/b/whisper");
    makeModelFolder(base() + "/models/a/whisper");
    makeModelFolder(base() + "/deep/er/still");
    touch(base() + "/weights-only/model.safetensors");      // no config.json
    makeModelFolder(base() + "/.hidden/whisper");           // hidden folders are never entered

    // Ordered by full path, so the deep/er/still folder comes first although it was made last.
    EXPECT_EQ(ModelStore::whisperModelFolders(base()),
              (QStringList{base() + "/deep/er/still", base() + "/models/a/whisper",
                           base() + "/models/b/whisper"}));
    // The single-folder lookup gives the first entry of that sorted list.
    EXPECT_EQ(ModelStore::whisperModelFolder(base()), base() + "/deep/er/still");
    // A root that does not exist gives nullopt rather than failing.
    EXPECT_EQ(ModelStore::whisperModelFolder(base() + "/missing"), std::nullopt);
}

TEST_F(ModelStoreTest, InstalledNeedsACompleteFolderAndNoDownloadUnderWay)
{
    const QString folder = base() + "/models/openai/whisper-large-v3-turbo";
    const QString installed = folder + "/" + ModelStore::installedMarker;
    const QString downloading = base() + "/" + ModelStore::incompleteMarker;

    EXPECT_FALSE(ModelStore::isWhisperInstalled(base())); // never installed

    makeModelFolder(folder, false); // no tokenizer.json, no marker: not adopted
    EXPECT_FALSE(ModelStore::isWhisperInstalled(base()));
    // A rejected folder gets no installed marker.
    EXPECT_FALSE(QFileInfo::exists(installed));

    touch(folder + "/tokenizer.json"); // complete without markers: adopted
    EXPECT_TRUE(ModelStore::isWhisperInstalled(base()));
    // Adopting a complete folder writes the installed marker as a side effect of the check.
    EXPECT_TRUE(QFileInfo::exists(installed));

    touch(downloading); // a download under way or interrupted wins over everything
    EXPECT_FALSE(ModelStore::isWhisperInstalled(base()));
    // Removed so the checks below see no download under way.
    QFile::remove(downloading);

    // The marker records a load that worked, not that the files are still there.
    for (const QString& name : loadedFiles) {
        SCOPED_TRACE(name.toStdString());
        // Each of the five files is moved aside in turn: the marker stays, yet the check fails,
        // and moving it back makes it pass again.
        ASSERT_TRUE(QFile::rename(folder + "/" + name, folder + "/" + name + ".gone"));
        EXPECT_TRUE(QFileInfo::exists(installed));
        EXPECT_FALSE(ModelStore::isWhisperInstalled(base()));
        ASSERT_TRUE(QFile::rename(folder + "/" + name + ".gone", folder + "/" + name));
        EXPECT_TRUE(ModelStore::isWhisperInstalled(base()));
    }
}

TEST_F(ModelStoreTest, EnginesAndTheirInstalledState)
{
    EXPECT_FALSE(ModelStore::isInstalled(EngineID::whisperTurbo));
    // whisperDirectory resolves inside the temporary home, so a complete folder at any depth there
    // counts as installed.
    makeModelFolder(AppPaths::whisperDirectory() + "/models/x");
    EXPECT_TRUE(ModelStore::isInstalled(EngineID::whisperTurbo));
    EXPECT_FALSE(ModelStore::isInstalled(EngineID::appleSpeech));

    const std::shared_ptr<SpeechEngine> whisper = ModelStore::makeEngine(EngineID::whisperTurbo);
    EXPECT_EQ(whisper->id(), EngineID::whisperTurbo);
    EXPECT_NE(dynamic_cast<WhisperEngine*>(whisper.get()), nullptr);

    const std::shared_ptr<SpeechEngine> apple = ModelStore::makeEngine(EngineID::appleSpeech);
    EXPECT_EQ(apple->id(), EngineID::appleSpeech);
    try {
        // The unsupported engine throws from load; FAIL is reached only if it does not.
        apple->load({}).waitForFinished();
        FAIL() << "the unsupported engine must refuse to load";
    } catch (const EngineError& error) {
        EXPECT_EQ(error.errorCase(), EngineError::Case::modelNotInstalled);
        EXPECT_EQ(error.description(), "Apple Speech is not downloaded yet.");
    }
    // Prepare and unload on the unsupported engine finish without throwing.
    apple->prepare(LanguageChoice::english, {}).waitForFinished();
    apple->unload().waitForFinished();

    // Nothing to install for an engine this machine cannot run.
    EXPECT_THROW(TestSupport::blockingWait(ModelStore::install(EngineID::appleSpeech, {})), EngineError);
}

// The installed model is named from its files: a folder of another size is never shown as the
// model the application downloads.
TEST_F(ModelStoreTest, TheInstalledModelIsNamedFromItsShape)
{
    EXPECT_EQ(ModelStore::installedName(EngineID::whisperTurbo), std::nullopt); // none installed
    const QString folder = AppPaths::whisperDirectory() + "/models/x";
    ASSERT_TRUE(QDir().mkpath(folder));
    for (const QString& name : loadedFiles)
        ASSERT_TRUE(QFile::copy(SpeechTestSupport::tinyModel() + "/" + name, folder + "/" + name));
    // The name comes from the fixture's width and encoder and decoder layer counts.
    EXPECT_EQ(ModelStore::installedName(EngineID::whisperTurbo), "Whisper model (width 128, 2 + 2 layers)");

    // Replaces one exact piece of config.json and rewrites the file; the contains check fails the
    // test if the fixture's formatting differs.
    const auto reshaped = [&](const QByteArray& from, const QByteArray& to) {
        QFile file(folder + "/config.json");
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        QByteArray text = file.readAll();
        file.close();
        EXPECT_TRUE(text.contains(from));
        text.replace(from, to);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(text);
    };
    reshaped("\"d_model\": 128", "\"d_model\": 1280");
    reshaped("\"encoder_layers\": 2", "\"encoder_layers\": 32");
    reshaped("\"decoder_layers\": 2", "\"decoder_layers\": 4");
    // Width 1280 with 32 encoder and 4 decoder layers is named as the Turbo model.
    EXPECT_EQ(ModelStore::installedName(EngineID::whisperTurbo), "Whisper large-v3 Turbo");
    reshaped("\"decoder_layers\": 4", "\"decoder_layers\": 32");
    // With 32 decoder layers the same width is named large-v3 instead.
    EXPECT_EQ(ModelStore::installedName(EngineID::whisperTurbo), "Whisper large-v3");
    reshaped("\"d_model\": 1280", "\"d_model\": \"wide\"");
    // A width that is not a number gives no name at all.
    EXPECT_EQ(ModelStore::installedName(EngineID::whisperTurbo), std::nullopt) << "unreadable: no name";
    // The Apple engine has no installed name here.
    EXPECT_EQ(ModelStore::installedName(EngineID::appleSpeech), std::nullopt);
}

