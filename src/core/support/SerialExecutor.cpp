/*
 * Pins the pool to a single worker thread that never expires, and drains the pool before
 * destruction.
 */
#include "core/support/SerialExecutor.h"

SerialExecutor::SerialExecutor()
{
    pool_.setMaxThreadCount(1);
    pool_.setExpiryTimeout(-1);
}

SerialExecutor::~SerialExecutor()
{
    pool_.waitForDone();
}

void SerialExecutor::waitForIdle()
{
    pool_.waitForDone();
}
