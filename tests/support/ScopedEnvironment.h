#pragma once

#include <QByteArray>
#include <QtGlobal>

// Gives back an environment variable's value (or its absence) at the end of the object's
// lifetime, however the test ends.
class ScopedEnvironment {
public:
    // Only remembers: for a variable that code under the test's control sets.
    explicit ScopedEnvironment(const char* name)
        : name_(name)
        , wasSet_(qEnvironmentVariableIsSet(name))
        , previous_(qgetenv(name))
    {
    }
    ScopedEnvironment(const char* name, const QByteArray& value)
        : ScopedEnvironment(name)
    {
        qputenv(name, value);
    }
    ~ScopedEnvironment()
    {
        if (wasSet_) qputenv(name_, previous_);
        else qunsetenv(name_);
    }
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

private:
    const char* name_;
    bool wasSet_;
    QByteArray previous_;
};
