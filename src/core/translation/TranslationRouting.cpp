/*
 * For example, with the system service preferred and available, English to French goes to it, but
 * English to Romanian goes to the local models.
 */
#include "core/translation/TranslationRouting.h"

TranslationEngineID TranslationRouting::engine(TranslationLanguage source,
                                               TranslationLanguage target,
                                               TranslationEngineID preferred,
                                               bool appleSupported)
{
    if (preferred == TranslationEngineID::apple && appleSupported
        && source != TranslationLanguage::romanian && target != TranslationLanguage::romanian)
        return TranslationEngineID::apple;
    return TranslationEngineID::marian;
}
