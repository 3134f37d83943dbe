// The MIDI control module's saved state (one "Modulation" block per assigned
// output, travelling with the patch) and its controller-mapping file
// "Preferences/midicontrol.txt" (the device and the two patch controllers,
// kept across patches and sessions).
#include "core/ByteBuffer.h"
#include "core/StateTextNode.h"
#include "core/juce/UserDataDirectory.h"
#include "framework/ModuleAPI.h"
#include "framework/UserDataFiles.h"
#include "io/MIDIDeviceModule.h"
#include "modules/midi/MIDIControlModule.h"
#include "modules/midi/MIDIControlModuleProcessor.h"

#include <cstdlib>
#include <string>

namespace
{
// The output a block named "cc1".."cc10" was written for; -1 for any other name.
int OutputOfBlockName(const std::string& name)
{
    if (name.size() < 3 || name.size() > 4 || name.compare(0, 2, "cc") != 0)
        return -1;
    int n = 0;
    for (size_t i = 2; i < name.size(); ++i)
    {
        if (name[i] < '0' || name[i] > '9')
            return -1;
        n = n * 10 + (name[i] - '0');
    }
    return n >= 1 && n <= MIDIControlModule::kOutputs ? n - 1 : -1;
}

int PatchController(const StateTextNode& entry, int fallback)
{
    const int cc = entry.GetIntValue();
    return cc >= 1 && cc <= 127 ? cc : fallback;
}
} // namespace

bool MIDIControlModule::SaveState(ByteBuffer& writer, FileTree*)
{
    for (int output = 0; output < kOutputs; ++output)
    {
        const int cc = GetOutputController(output);
        if (cc == 0)
            continue;
        const std::string header = "cc" + std::to_string(output + 1) + " : ";
        writer.WriteKeyText(header.c_str(), "Modulation", true);
        writer.WriteString("{\n");
        writer.WriteKeyInt("cc : ", cc, true);
        const int mode = GetOutputMode(output);
        if (mode > 0)
            writer.WriteKeyInt("latch : ", mode, true);
        writer.WriteString("}\n");
    }
    WritePreferences();
    return true;
}

bool MIDIControlModule::LoadState(const LoadData& data)
{
    if (data.state == nullptr)
        return false;
    // A block goes to the output its name stands for, so an unassigned output
    // that wrote nothing does not shift the ones after it; a block of any
    // other name goes by its place among the blocks.
    int place = 0;
    for (int c = 0; c < data.state->childCount && place < kOutputs; ++c)
    {
        const StateTextNode* child = data.state->Child(c);
        if (child == nullptr || child->value != "Modulation")
            continue;
        const int named = OutputOfBlockName(child->name);
        LoadOutputBlock(*child, named >= 0 ? named : place);
        ++place;
    }
    MarkSelectorsForRedraw();
    return true;
}

void MIDIControlModule::LoadOutputBlock(const StateTextNode& block, int output)
{
    const int cc = block.GetInt("cc", output);
    if (cc < 1 || cc > 127)
        return;
    const int mode = block.GetInt("latch", 0);
    const juce::SpinLock::ScopedLockType hold(recordLock);
    const std::atomic<float>* history = mode == kModeLatch ? processor->LatchHistory(cc) : processor->ValueHistory(cc);
    modulations[output] = MIDIDeviceModule::MakeControllerRecord(cc, mode, history);
}

std::string MIDIControlModule::PreferencesText() const
{
    ByteBuffer writer;
    writer.WriteKeyText("midicontrol : ", "MIDI Control", true);
    writer.WriteKeyText("{", "", true);
    const std::string name = GetDeviceName().toStdString();
    if (!name.empty())
        writer.WriteKeyText("device : ", ("\"" + name + "\"").c_str(), true);
    writer.WriteKeyInt("prev patch : ", processor->previousController.load(), true);
    writer.WriteKeyInt("next patch : ", processor->nextController.load(), true);
    writer.WriteKeyText("}", "", true);
    return writer.ToIndentedText();
}

void MIDIControlModule::WritePreferences()
{
    GetUserDataFolder("Preferences"); // made when missing
    const juce::String error = WriteTextFile(kPreferencesFile, juce::String::fromUTF8(PreferencesText().c_str()), true);
    if (error.isNotEmpty())
        api.PostMessage(error.toStdString());
}

void MIDIControlModule::LoadPreferences()
{
    const std::unique_ptr<StateTextNode> root = ReadStateTextFile(kPreferencesFile);
    if (root == nullptr)
        return;
    for (int c = 0; c < root->childCount; ++c)
    {
        const StateTextNode* entry = root->Child(c);
        if (entry == nullptr)
            continue;
        if (entry->name == "prev patch")
        {
            processor->previousController.exchange(PatchController(*entry, kDefaultPrevious));
        }
        else if (entry->name == "next patch")
        {
            processor->nextController.exchange(PatchController(*entry, kDefaultNext));
        }
        else if (entry->name == "device" && entry->childCount == 1)
        {
            std::string text = entry->Child(0)->GetText(true);
            if (!text.empty())
                SetDeviceName(juce::String::fromUTF8(text.c_str()));
        }
    }
}
