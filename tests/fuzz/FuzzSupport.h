#pragma once

// Shared set-up of the libFuzzer harnesses in this folder (built only with
// TONVIK_FUZZ; see README.md, "Fuzzing"). Every harness runs in one process
// on the main thread, which is JUCE's message thread here.
#include "engine/Tvk2AudioProcessor.h"

#include <juce_core/juce_core.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace fuzz
{
// Once per process: HOME in a new temporary folder (the user data folder
// lies below it, so nothing touches the real one), JUCE's GUI singletons, and
// Debian's ZynReverb listed as a scanned VST2 plug-in (when installed), so
// patches can host it.
void Initialise();

// The temporary home folder of this process.
juce::File Home();

// A plug-in processor (VST3 wrapper) made once for the whole run.
Tvk2AudioProcessor& Plugin();

// Runs the commands waiting in the controller's queue one at a time, as its
// timer would, pumping the message loop while a command works; plug-in
// scans are dropped (they would scan the system's folders every run).
// Aborts, as a finding, when a command does not finish within a minute.
void RunWaitingCommands(TonvikInterface& controller);

// One zstd frame holding the bytes, with its content size recorded.
std::string Compress(const uint8_t* data, size_t size);

// The input after its first byte: as it is when that byte is even, packed
// into one zstd frame when it is odd (the archive image the readers unpack).
// The input must hold at least the first byte.
std::string PlainOrPacked(const uint8_t* data, size_t size);
} // namespace fuzz
