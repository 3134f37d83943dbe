// The MIDI device module's saved state: the device name in quotes and one
// "Modulation" block per painted row that holds a controller.
#include "core/ByteBuffer.h"
#include "core/StateTextNode.h"
#include "io/MIDIDeviceModule.h"
#include "io/MIDIDeviceModuleProcessor.h"

#include <string>

// Row 0 on controller 7 in latch mode gives the key cc1 with the value Modulation and, in braces,
// cc : 7 and latch : 2.
bool MIDIDeviceModule::SaveState(ByteBuffer& writer, FileTree*)
{
    const juce::String name = GetDeviceName();
    if (name.isNotEmpty())
        writer.WriteKeyText("device : ", ("\"" + name.toStdString() + "\"").c_str(), true);
    for (int i = 0; i < rowCount; ++i)
    {
        const ParameterRecord& record = modulations[i];
        if (!IsControllerRecord(record))
            continue;
        const std::string header = "cc" + std::to_string(i + 1) + " : ";
        writer.WriteKeyText(header.c_str(), "Modulation", true);
        writer.WriteString("{\n");
        writer.WriteKeyInt("cc : ", record.targetNumber, true);
        // Mode 0 is left out, as LoadModulationBlock takes a missing latch for 0.
        if (record.targetMode > 0)
            writer.WriteKeyInt("latch : ", record.targetMode, true);
        writer.WriteString("}\n");
    }
    return true;
}

// Goes through the children in order and skips a malformed one, so the rest still load. Without a
// device entry the chosen name stays as it was. The selectors are marked last, once the name and
// the records are in place.
bool MIDIDeviceModule::LoadState(const LoadData& data)
{
    if (data.state == nullptr)
        return false;
    int row = 0;
    for (int c = 0; c < data.state->childCount; ++c)
    {
        const StateTextNode* child = data.state->Child(c);
        if (child == nullptr)
            continue;
        if (child->name == "device" && child->value.empty())
        {
            if (child->childCount != 1)
                continue;
            std::string text = child->Child(0)->GetText(false);
            if (!StripQuotes(text))
                continue; // an unquoted name is not a device name
            devices.Choose(juce::String::fromUTF8(text.c_str()));
        }
        else if (child->value == "Modulation" && row < kControllerParameters)
        {
            // The row moves on also for a block that is refused.
            LoadModulationBlock(*child, row);
            ++row;
        }
    }
    MarkSelectorsForRedraw();
    return true;
}

void MIDIDeviceModule::LoadModulationBlock(const StateTextNode& block, int row)
{
    if (row < 0 || row >= kControllerParameters)
        return;
    // Without a cc entry the row number stands in: row 3 gets controller 3, while row 0 gets 0 and
    // is refused below.
    const int cc = block.GetInt("cc", row);
    if (cc < 1 || cc > 127)
        return;
    const int mode = block.GetInt("latch", 0);
    // Latch mode reads the toggled history and the other modes the plain one, so the history and
    // targetMode have to change together.
    ParameterRecord record =
        MakeControllerRecord(cc, 0, mode == kModeLatch ? processor->LatchHistory(cc) : processor->ValueHistory(cc));
    record.targetMode = mode;
    modulations[row] = record;
}
