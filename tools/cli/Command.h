#pragma once

#include <QStringList>

// One subcommand of orvane-cli: receives its own arguments (without the subcommand name) and
// returns the process exit status.
struct Command {
    const char* name;
    const char* usage;
    // What it does and one line per option, for `orvane-cli NAME --help`.
    const char* help;
    int (*run)(const QStringList& arguments);
};
