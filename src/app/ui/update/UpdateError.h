#pragma once

#include "core/support/DescribedError.h"

// An update check that could not tell whether a newer release exists.
class UpdateError : public DescribedError {
public:
    enum class Case { httpStatus, network, malformedFeed };

    static UpdateError httpStatus(int status);
    static UpdateError network(const QString& message);
    static UpdateError malformedFeed(const QString& problem);

    Case errorCase() const { return case_; }

private:
    UpdateError(Case errorCase, QString description);

    Case case_;
};
