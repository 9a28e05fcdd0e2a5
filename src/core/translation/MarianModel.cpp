#include "core/translation/MarianModel.h"

#include "core/translation/TranslationError.h"
#include "inference/common/ModelLoadError.h"

#include <QDir>
#include <QFile>

std::unique_ptr<MarianModel> MarianModel::load(const QString& directory)
{
    MarianTokenizer tokenizer(directory);
    const QDir folder(directory);
    for (const char* name : {"config.json", "model.safetensors"}) {
        if (!QFile::exists(folder.filePath(QLatin1String(name))))
            throw TranslationError::modelNotInstalled();
    }
    try {
        auto network = std::make_unique<MarianNetwork>(QFile::encodeName(directory).toStdString());
        return std::make_unique<MarianModel>(MarianModel{std::move(tokenizer), std::move(network)});
    } catch (const ModelLoadError& error) {
        throw TranslationError::modelLoadFailed(QString::fromStdString(error.what()));
    } catch (const std::bad_alloc&) {
        throw TranslationError::modelLoadFailed(QStringLiteral("not enough memory for ")
                                                + folder.dirName());
    }
}
