#include "app/session/AppModel.h"

#include "core/speech/ModelStore.h"
#include "core/support/AppPaths.h"
#include "core/support/SaveFileLeftovers.h"
#include "core/translationmodels/MarianModelInstaller.h"

// At start no download, install or save of this profile runs yet, so whatever such work left
// behind belongs to a process that died; work of another running process is recognised by the
// lock it holds and left alone.
void AppModel::recoverInterruptedWork()
{
    ModelStore::recoverInterruptedDownload();
    MarianModelInstaller::recoverInterruptedInstalls(AppPaths::marianDirectory());
    SaveFileLeftovers::remove(AppPaths::transcriptFile());
    SaveFileLeftovers::remove(AppPaths::dictionaryFile());
}
