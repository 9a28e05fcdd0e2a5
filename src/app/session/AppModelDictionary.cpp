#include "app/session/AppModel.h"

void AppModel::setDictionaryEntries(const QList<DictionaryEntry>& entries)
{
}

bool AppModel::addDictionaryEntry(const QString& from, const QString& to)
{
    return false;
}

void AppModel::removeDictionaryEntry(const QString& id)
{
}

void AppModel::loadDictionary()
{
}

void AppModel::dictionaryChanged()
{
}

void AppModel::saveDictionary()
{
}
