/*
 * Both constructors pass the message to std::runtime_error, which keeps its own copy.
 */
#include "effects/atk/RuntimeError.h"

namespace ATK
{
RuntimeError::RuntimeError(const std::string& message) : std::runtime_error(message)
{
}

RuntimeError::RuntimeError(const char* message) : std::runtime_error(message)
{
}
} // namespace ATK
