#pragma once

#include <juce_core/juce_core.h>

// The crash handler's way into the log file. A crash handler runs inside a
// signal handler, possibly while the crashing thread holds the allocator's or
// the logger's lock, so it may use async-signal-safe calls only: Open makes
// everything ready beforehand (the file opened for appending, the unwinder
// loaded), and Write uses nothing but write(2), backtrace(3) and
// backtrace_symbols_fd(3).
//
// Open and Close: the controller's thread. Write: any thread, from a signal
// handler; it writes nothing while no file is open.
namespace CrashLog
{
// Opens the log file for the crash handler (appending); false when it cannot
// be opened. A file opened before is closed first.
bool Open(const juce::File& logFile);
// Closes the file; later crashes write nothing.
void Close();
// Appends the line "Crash:" and then one line per frame of the calling
// thread's stack back-trace.
void Write();
} // namespace CrashLog
