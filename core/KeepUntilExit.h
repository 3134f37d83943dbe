#pragma once

#include <memory>

// Keeps an object for the rest of the process: for an object whose own
// thread outlived the wait of its owner's shut-down. The thread may still
// finish its work and write into the object; nothing frees it, and nothing at
// exit waits for that thread. Any thread.
void KeepUntilExit(std::shared_ptr<void> object);
