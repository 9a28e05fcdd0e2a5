// A dictionary file, as a document or as a bare array of entries: rejected with
// DictionaryStoreError, or decoded into entries that the written form gives back unchanged.
#include "core/dictionary/DictionaryStore.h"
#include "core/dictionary/DictionaryStoreError.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
    try {
        const QList<DictionaryEntry> entries = DictionaryStore::decoded(bytes);
        if (DictionaryStore::decoded(DictionaryStore::encoded(entries)) != entries)
            std::abort();
    } catch (const DictionaryStoreError&) {
    }
    return 0;
}
