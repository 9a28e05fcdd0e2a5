/*
 * Checks that a harness builds an AppModel which starts in the idle phase.
 */
#include "support/controller/ControllerHarness.h"

#include <gtest/gtest.h>

TEST(ControllerHarness, BuildsAController)
{
    ControllerHarness harness;
    auto model = harness.makeModel();
    EXPECT_EQ(model->phase(), AppModel::Phase::idle);
}
