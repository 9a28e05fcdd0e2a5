#pragma once

#include <stdexcept>
#include <string>

// A model file or folder that cannot be used: missing, truncated, malformed or inconsistent.
// The message names the file and the problem.
class ModelLoadError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};
