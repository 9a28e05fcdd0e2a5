/*
 * Implements the models subcommand: list, install, verify and remove. Each action works on a
 * catalog built from the Whisper model plus every translation model that has a source. catalog()
 * reads the install state from disk on each call, and find picks one entry by name. install and
 * remove first refuse while another instance holds the profile lock. install is a coroutine that
 * runModels waits on synchronously. Usage errors and unknown names exit with 2, and failures of
 * the action itself exit with 1.
 */
#include "core/speech/ModelStore.h"
#include "core/speech/WhisperModelSource.h"
#include "core/support/AppPaths.h"
#include "core/support/DescribedError.h"
#include "core/support/DownloadProgressText.h"
#include "core/support/FileDigest.h"
#include "core/support/ModelManifest.h"
#include "core/support/ProfileLock.h"
#include "core/translation/MarianTranslator.h"
#include "core/translationmodels/MarianModelCatalog.h"
#include "core/translationmodels/MarianModelInstaller.h"

#include <QCoroTask>
#include <QDir>
#include <QFileInfo>
#include <QTextStream>

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>

namespace {

const char* const modelsUsage = "usage: orvane-cli models list | install NAME | verify | remove NAME\n";
// The name the Whisper entry is listed and found under; translation entries use their direction's
// raw value.
const QString whisperName = QStringLiteral("whisper");

// One model the catalog offers, as the command shows and handles it.
struct CatalogModel {
    QString name;
    ModelSource source;
    qint64 byteSize = 0;
    // Where it lies; empty when it is not there at all.
    QString folder;
    // Every file loading it reads is there.
    bool installed = false;
    // Set only for translation models; install uses its presence to choose the translation
    // installer over the Whisper store.
    std::optional<MarianModelArtifact> artifact;
};

QList<CatalogModel> catalog()
{
    QList<CatalogModel> models;
    const WhisperModelSource whisper = WhisperModelSource::current();
    const QString whisperBase = AppPaths::whisperDirectory();
    models.append({whisperName, whisper.source, whisper.byteSize,
                   ModelStore::whisperModelFolder(whisperBase).value_or(QString()),
                   ModelStore::isWhisperInstalled(whisperBase), std::nullopt});
    const QString marian = AppPaths::marianDirectory();
    for (const MarianModelArtifact& artifact : MarianModelCatalog::models()) {
        // Catalog entries without a download source cannot be installed, so they are not offered.
        if (!artifact.source) continue;
        const QString name = artifact.direction.rawValue();
        const QString folder = QDir(marian).filePath(name);
        // A translation model counts as present when its config file exists. This can differ from
        // installed, which comes from MarianTranslator's own check.
        const bool present =
            QFileInfo(QDir(folder).filePath(QStringLiteral("marian-config.json"))).isFile();
        models.append({name, *artifact.source, artifact.byteSize, present ? folder : QString(),
                       MarianTranslator::isInstalled(artifact.direction, marian), artifact});
    }
    return models;
}

std::optional<CatalogModel> find(const QString& name)
{
    for (const CatalogModel& model : catalog()) {
        if (model.name == name) return model;
    }
    return std::nullopt;
}

// The weights file and whether the catalog pins its digest or the host declares it.
std::pair<QString, QString> weightsOf(const ModelSource& source)
{
    // The first file ending in .safetensors or .bin is taken as the weights. An empty sha256 in
    // the catalog means the digest is left to the host.
    for (const ModelSourceFile& file : source.files) {
        if (file.path.endsWith(QLatin1String(".safetensors")) || file.path.endsWith(QLatin1String(".bin")))
            return {file.path, file.sha256.isEmpty() ? QStringLiteral("host-declared SHA-256")
                                                     : QStringLiteral("pinned SHA-256")};
    }
    // Dashes fill both columns when no weights file is listed.
    return {QStringLiteral("-"), QStringLiteral("-")};
}

int list()
{
    QTextStream out(stdout);
    for (const CatalogModel& model : catalog()) {
        const auto [weights, digest] = weightsOf(model.source);
        // A full revision is shortened to 12 characters. Without one, the column shows
        // ref@commitPrefix instead.
        const QString revision = model.source.revision.isEmpty()
            ? model.source.ref + QLatin1Char('@') + model.source.commitPrefix
            : model.source.revision.left(12);
        out << model.name << '\t' << model.source.repo << '@' << revision << '\t'
            << DownloadProgressText::megabytes(model.byteSize) << '\t' << weights << '\t' << digest << '\t'
            << (model.installed ? "installed" : "not installed") << '\n';
    }
    return 0;
}

// "en-es: 42% of 315 MB, 3.1 MB/s, 1:20 left", printed when the whole percentage changes.
class ProgressLine {
public:
    ProgressLine(QString name, qint64 total) : name_(std::move(name)), text_(total) {}

    void operator()(double fraction)
    {
        // The fraction is clamped to 0..1 and floored. For example, 0.426 gives 42, a later 0.429
        // prints nothing new, and 1.2 gives 100.
        const int percent = int(std::floor(std::clamp(fraction, 0.0, 1.0) * 100));
        if (percent == shown_) return;
        shown_ = percent;
        QTextStream(stderr) << name_ << ": " << text_.describe(fraction) << '\n';
    }

private:
    QString name_;
    DownloadProgressText text_;
    // Starting at -1 makes the first report print even at 0%.
    int shown_ = -1;
};

QCoro::Task<int> install(CatalogModel model)
{
    QTextStream err(stderr);
    // A shared pointer lets every copy of the callback update the same shown_ value, so duplicate
    // percentages are still suppressed.
    auto progress = std::make_shared<ProgressLine>(model.name, model.byteSize);
    try {
        QString folder;
        if (model.artifact) {
            QCoro::Task<QString> installing = MarianModelInstaller::install(
                *model.artifact, AppPaths::marianDirectory(), [progress](double f) { (*progress)(f); });
            // Awaiting inside the try block lets failures of the download or install reach the
            // catch clauses below.
            folder = co_await installing;
        } else {
            QCoro::Task<QString> installing =
                ModelStore::installWhisper([progress](double f) { (*progress)(f); });
            folder = co_await installing;
        }
        QTextStream(stdout) << model.name << ": installed in " << folder << '\n';
        co_return 0;
    } catch (const DescribedError& error) {
        err << "orvane-cli models: " << model.name << ": " << error.description() << '\n';
    } catch (const std::exception& error) {
        err << "orvane-cli models: " << model.name << ": " << error.what() << '\n';
    }
    // Reached only after one of the catch clauses has printed the failure.
    co_return 1;
}

// Re-hashes every installed file against the catalog's digest, else the one recorded when it
// was first verified; a model that lacks both for a file says so.
int verify()
{
    QTextStream out(stdout);
    int mismatches = 0;
    for (const CatalogModel& model : catalog()) {
        // Models with no folder on disk are skipped entirely, so they neither pass nor fail.
        if (model.folder.isEmpty()) continue;
        const std::optional<ModelManifest> manifest = ModelManifest::read(model.folder);
        QStringList problems;
        int checked = 0;
        for (const ModelSourceFile& file : model.source.files) {
            QString expected = file.sha256;
            // The catalog's digest takes precedence; the manifest's recorded digest is used only
            // when the catalog has none.
            if (expected.isEmpty() && manifest) expected = manifest->files.value(file.path).sha256;
            const QString path = QDir(model.folder).filePath(file.path);
            // A file with no digest from either source is skipped and not counted in checked.
            if (expected.isEmpty()) continue;
            ++checked;
            const std::optional<QString> actual = FileDigest::sha256Hex(path);
            // A missing file and a wrong digest are reported differently, and both count against
            // the model.
            if (!actual) problems << file.path + QStringLiteral(" is missing or unreadable");
            else if (*actual != expected) problems << file.path + QStringLiteral(" does not match its SHA-256");
        }
        if (problems.isEmpty()) {
            out << model.name << ": ok (" << checked << " files checked)\n";
        } else {
            ++mismatches;
            out << model.name << ": " << problems.join(QStringLiteral("; ")) << '\n';
        }
    }
    // One model with any problem is enough to make the exit status 1.
    return mismatches == 0 ? 0 : 1;
}

int remove(const CatalogModel& model)
{
    QTextStream err(stderr);
    // Removal depends on folder, which is empty when the model is not on disk, not on the
    // installed flag.
    if (model.folder.isEmpty()) {
        err << "orvane-cli models: " << model.name << " is not installed\n";
        return 1;
    }
    // removeRecursively may already have deleted some files when it fails, so the folder can be
    // left partly removed.
    if (!QDir(model.folder).removeRecursively()) {
        err << "orvane-cli models: " << model.folder << " could not be removed completely\n";
        return 1;
    }
    QTextStream(stdout) << model.name << ": removed\n";
    return 0;
}

} // namespace

int runModels(const QStringList& arguments)
{
    QTextStream err(stderr);
    const QString action = arguments.value(0);
    const bool named = action == QLatin1String("install") || action == QLatin1String("remove");
    // install and remove need exactly one name, while list and verify take nothing more. For
    // example, "list x" and "install" both print the usage.
    if (arguments.size() != (named ? 2 : 1)
        || !(named || action == QLatin1String("list") || action == QLatin1String("verify"))) {
        err << modelsUsage;
        return 2;
    }
    if (action == QLatin1String("list")) return list();
    if (action == QLatin1String("verify")) return verify();

    // The name is checked before the lock, so an unknown name exits with 2 even while another
    // instance is running.
    const std::optional<CatalogModel> model = find(arguments[1]);
    if (!model) {
        err << "orvane-cli models: no model named \"" << arguments[1]
            << "\"; orvane-cli models list shows them\n";
        return 2;
    }
    // A running window could be loading the very folder that changes.
    const ProfileLock profileLock;
    // Checked only for install and remove, because list and verify change nothing on disk.
    if (profileLock.isHeldElsewhere()) {
        err << "orvane-cli models: Orvane is running; quit it first\n";
        return 1;
    }
    if (action == QLatin1String("remove")) return remove(*model);
    // waitFor blocks until the install coroutine finishes and returns its exit status.
    return QCoro::waitFor(install(*model));
}
