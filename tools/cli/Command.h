#pragma once

#include <QStringList>

// One subcommand of orvane-cli: receives its own arguments (without the subcommand name) and
// returns the process exit status.
struct Command {
    const char* name;
    const char* usage;
    int (*run)(const QStringList& arguments);
};
