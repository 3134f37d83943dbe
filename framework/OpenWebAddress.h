#pragma once

#include <string>

// Whether the text is an address the browser may be given: it begins with
// "http://" or "https://" (either case) followed by a host, and holds no
// blank or control character.
bool IsWebAddress(const std::string& url);

// Hands a web address to the desktop's opener (xdg-open, found on PATH) as
// one argument of a program started without a shell, so nothing in the
// address is ever interpreted. Anything that is not a web address is refused.
// Does not wait for the opener; its exit is collected in the background.
// True when the opener was started.
bool OpenWebAddress(const std::string& url);
