// The transcript document: nothing for bytes that are not one, or a snapshot whose written
// form reads back to the same texts.
#include "core/transcript/TranscriptStore.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
    const std::optional<TranscriptSnapshot> snapshot = TranscriptStore::decoded(bytes);
    if (!snapshot)
        return 0;
    const std::optional<TranscriptSnapshot> again = TranscriptStore::decoded(TranscriptStore::encoded(*snapshot));
    if (!again || again->version != snapshot->version || again->rawSegments != snapshot->rawSegments ||
        again->transcript != snapshot->transcript || again->translation != snapshot->translation ||
        again->target != snapshot->target || again->detectedLanguage != snapshot->detectedLanguage)
        std::abort();
    TranscriptStore::wordCount(snapshot->transcript);
    return 0;
}
