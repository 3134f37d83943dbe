#pragma once

#include <stdexcept>
#include <string>

namespace ATK
{
// The one error type of the filter graph: bad ports, missing connections,
// sampling rates that do not match and sample types that cannot be converted.
// It carries the message given at the throw and nothing else.
class RuntimeError : public std::runtime_error
{
public:
    explicit RuntimeError(const std::string& message);
    explicit RuntimeError(const char* message);
};
} // namespace ATK
