#pragma once

#include <stdexcept>
#include <string>

namespace Tunings
{

// The one exception type of the tuning library: every parse or build failure
// throws it with a fixed message text. The tuning modules catch it and show
// their own text instead. Message() is the whole text; what() stops at a NUL
// byte, which the keyboard-map reader puts into the message of an empty line.
class TuningError : public std::exception
{
public:
    explicit TuningError(std::string message) : text(std::move(message)) {}

    const char* what() const noexcept override { return text.c_str(); }
    const std::string& Message() const noexcept { return text; }

private:
    std::string text;
};

} // namespace Tunings
