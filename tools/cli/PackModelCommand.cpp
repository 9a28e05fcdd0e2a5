/*
 * Packs a translation model folder into an archive for one direction. It first checks the argument
 * count, then that the path is a folder, then that the folder's name is a known direction, then
 * that the installer's validation accepts the contents. Only after all of these pass does it write
 * the archive and print one compact JSON line on standard output with the direction, the archive's
 * byte size and its SHA-256 digest. Usage errors exit with 2 and every other failure with 1.
 */
#include "core/translation/MarianDirection.h"
#include "core/translationmodels/MarianArchivePacker.h"
#include "core/translationmodels/MarianModelInstallError.h"
#include "core/translationmodels/MarianModelInstaller.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>
#include <QTextStream>

#include <stdexcept>

// pack-model DIR OUT.zip: packs a complete direction folder into a model archive and prints the
// catalog entry (direction, byte size, digest) that publishes it.
int runPackModel(const QStringList& arguments)
{
    QTextStream err(stderr);
    if (arguments.size() != 2) {
        err << "Usage: orvane-cli pack-model DIR OUT.zip\n";
        return 2;
    }
    const QFileInfo folder(arguments[0]);
    const QString output = arguments[1];
    // The name comes from the absolute path, so a relative argument such as "." still yields the
    // folder's own name rather than a dot.
    const QString name = QDir(folder.absoluteFilePath()).dirName();
    if (!folder.isDir()) {
        err << "orvane-cli pack-model: " << arguments[0] << " is not a folder\n";
        return 1;
    }
    const std::optional<MarianDirection> direction = MarianDirection::fromRawValue(name);
    if (!direction) {
        QStringList known;
        for (MarianDirection d : MarianDirection::allCases()) known << d.rawValue();
        err << "orvane-cli pack-model: the folder must be named after its direction ("
            << known.join(QStringLiteral(", ")) << "), not \"" << name << "\"\n";
        return 1;
    }
    try {
        MarianModelInstaller::validate(folder.absoluteFilePath());
    } catch (const MarianModelInstallError& error) {
        // The validation error's payload is reported as the part the folder lacks, and a folder
        // that fails here never reaches the packer.
        err << "orvane-cli pack-model: " << arguments[0] << " is missing " << error.payload() << '\n';
        return 1;
    }
    try {
        MarianArchivePacker::pack(folder.absoluteFilePath(), output, name);
        // Size and digest are read back from the written file after packing, so they describe the
        // archive as it lies on disk.
        const QJsonObject entry{
            {QStringLiteral("direction"), direction->rawValue()},
            {QStringLiteral("byteSize"), QFileInfo(output).size()},
            {QStringLiteral("sha256"), MarianModelInstaller::sha256Hex(output)},
        };
        QTextStream(stdout) << QJsonDocument(entry).toJson(QJsonDocument::Compact) << '\n';
    } catch (const std::exception& error) {
        err << "orvane-cli pack-model: " << error.what() << '\n';
        return 1;
    }
    return 0;
}
