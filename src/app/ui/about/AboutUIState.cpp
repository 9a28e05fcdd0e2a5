/*
 * Setters for the two overlay flags; each emits its signal only when the value actually changes.
 */
#include "app/ui/about/AboutUIState.h"

void AboutUIState::setShowLicenses(bool show)
{
    if (show == showLicenses_) return;
    showLicenses_ = show;
    emit showLicensesChanged(show);
}

void AboutUIState::setShowDictionary(bool show)
{
    if (show == showDictionary_) return;
    showDictionary_ = show;
    emit showDictionaryChanged(show);
}
