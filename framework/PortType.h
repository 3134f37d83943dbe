#pragma once

#include <cstdint>

// The port type of a parameter's cable end, as modules set it through
// ModuleAPI::SetPortType and the rack draws it (ConnectionRecord::portType).
// Module libraries pass these values as plain integers.
enum PortType : int32_t
{
    kPortChainInput = 1, // a chain's input
    kPortController = 2, // a MIDI-controller output
    kPortValue = 3,      // a module's knob or switch
    kPortEnable = 4,     // an on/off switch (enable, pedal)
    kPortSource = 5,     // a value the module writes every block
    kPortSetting = 6,    // a MIDI output's or instrument's setting
    kPortDefault = 7,    // every parameter until its module sets a type
    kPortChainSlot = 8   // a chain slot's port
};
