/*
 * Checks ModelMemoryPolicy::canUnload, whose arguments are isActive, isStarting,
 * translationPending, isLoading and hasLoaded: only the idle state with a model loaded allows
 * unloading.
 */
#include "core/speech/ModelMemoryPolicy.h"

#include <gtest/gtest.h>

TEST(ModelMemoryPolicy, UnloadsOnlyWhenIdleAndSomethingIsLoaded)
{
    EXPECT_TRUE(ModelMemoryPolicy::canUnload(false, false, 0, false, true));
    struct Case {
        bool isActive, isStarting;
        int translationPending;
        bool isLoading, hasLoaded;
    };
    // Each case changes one argument from the allowed call above, and every one of them must
    // forbid unloading.
    for (const Case& c : {Case{true, false, 0, false, true}, Case{false, true, 0, false, true},
                          Case{false, false, 1, false, true}, Case{false, false, 0, true, true},
                          Case{false, false, 0, false, false}}) {
        EXPECT_FALSE(ModelMemoryPolicy::canUnload(c.isActive, c.isStarting, c.translationPending,
                                                  c.isLoading, c.hasLoaded));
    }
}
