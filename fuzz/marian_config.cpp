// marian-config.json of a translation direction: rejected with TranslationError, or read into
// values that write back to the same settings.
#include "core/translation/MarianConfig.h"
#include "core/translation/TranslationError.h"
#include "support/FuzzWorkspace.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const auto path = FuzzWorkspace::write("marian-config.json", data, size);
    try {
        const QString file = QString::fromStdString(path.string());
        const MarianConfig config = MarianConfig::load(file);
        if (!(MarianConfig::fromJson(config.toJson(), file) == config))
            std::abort();
    } catch (const TranslationError&) {
    }
    return 0;
}
