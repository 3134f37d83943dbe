#pragma once

#include <cstdint>

// The kinds a module class passes to OndrelModule as its ModuleKind, fixed
// at construction and reported by its host (ModuleHostProcessor::
// GetModuleKind). Only kModuleKindMidi changes what the base class does
// (IsMidiEffect).
// Instruments: the synths, samplers, MIDI outputs, the final tracker and the
// internal stages of the trackers.
constexpr int32_t kModuleKindInstrument = 0;
// Audio modules: effects, convolvers, recorders, audio inputs, live tracks.
constexpr int32_t kModuleKindAudio = 1;
// MIDI note modules: chains, note filters, step grids, keyboard, patch
// settings, MIDI control, modulators.
constexpr int32_t kModuleKindMidi = 2;
// Modules that only watch the notes: the polyphonic tuner, the chord name,
// the network sender.
constexpr int32_t kModuleKindObserver = 3;
// The Stratum amp's swell and whammy modules.
constexpr int32_t kModuleKindStratumPedal = 4;
constexpr int32_t kModuleKindReverb = 6;
// The tracker modules that turn live audio into note frames.
constexpr int32_t kModuleKindTracker = 9;
