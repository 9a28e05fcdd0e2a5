#include "app/ui/widgets/AppResources.h"

#include <QtGlobal>

// Q_INIT_RESOURCE cannot be used inside a namespace, so it sits in this file-level function.
static void registerAppResources()
{
    Q_INIT_RESOURCE(AppResources);
}

namespace AppResources {

void ensureRegistered()
{
    // A function-local static is initialised once, thread-safely, so registration runs a single
    // time however often this is called.
    static const bool registered = (registerAppResources(), true);
    Q_UNUSED(registered);
}

} // namespace AppResources
