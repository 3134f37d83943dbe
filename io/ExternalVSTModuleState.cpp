// The saved state of the output modules built on the hosted plug-in module:
// settings, expression sources, knob widgets and the plug-in's own state.
#include "core/ByteBuffer.h"
#include "core/StateTextNode.h"
#include "core/juce/Base64Block.h"
#include "framework/FileTree.h"
#include "framework/ModuleAPI.h"
#include "framework/ParameterCables.h"
#include "framework/PlainFileName.h"
#include "io/AbstractMIDIOutputProcessor.h"
#include "io/ExternalVSTModule.h"
#include "io/FxbStateCheck.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstddef>
#include <string>

namespace
{
constexpr int kMaxBendRange = 48;
constexpr int kMaxPressureMode = 2;
// Highest parameter index accepted from a saved state, whatever the plug-in's real count;
// OutputMidi skips indices beyond that count.
constexpr int kMaxPluginParameter = 999;
constexpr int kMaxWidth = 8;

// LoadState compares against these same words and takes any other text as legacy, so a changed
// spelling would turn saved patches into legacy mode.
const char* ModeText(MidiOutputMode mode)
{
    switch (mode)
    {
        case MidiOutputMode::Mpe: return "MPE";
        case MidiOutputMode::MultiChannel: return "multichannel";
        default: return "legacy";
    }
}

// The archive entry holding the plug-in state of the module in host.
juce::String StateEntryName(int host)
{
    // Host 3 gives "plugin 3.bin", so modules in different hosts do not overwrite each other's
    // entry.
    return "plugin " + juce::String(host) + ".bin";
}

// An inline state within the longest state line, in JUCE's base64 form.
bool DecodeInlineState(const std::string& text, juce::MemoryBlock& out)
{
    // The length is tested first, so an oversized text is turned down before any decoding work.
    return text.size() <= static_cast<size_t>(ExternalVSTModule::kMaxStateLine) &&
           DecodeBase64Block(juce::String::fromUTF8(text.c_str()), out);
}

// False, logged, for a saved state the plug-in's format loader would read
// past: JUCE's VST2 host takes a chunk's sizes and counts as they are, the
// other formats hand the bytes to the plug-in with their size.
bool StateFitsPlugin(juce::AudioPluginInstance& plugin, ModuleAPI& api, const juce::MemoryBlock& state)
{
    // The size is later passed to the plug-in as an int, so a larger block could not be described
    // correctly.
    if (state.getSize() > static_cast<size_t>(INT32_MAX))
        return false;
    // JUCE names its VST2 format "VST"; VST3 and the others have different names and leave here
    // without the chunk check.
    if (plugin.getPluginDescription().pluginFormatName != "VST")
        return true;
    std::string why;
    if (FxbStateFits(state.getData(), state.getSize(), plugin.getCurrentProgram(), why))
        return true;
    api.LogText(("Plug-in state refused (" + why + ")").c_str(), true);
    return false;
}

std::string ValueOf(const StateTextNode& entry)
{
    // An entry with no child, or with several, gives an empty string, which callers treat like an
    // unknown value.
    return entry.childCount == 1 ? entry.Child(0)->GetText(false) : std::string();
}
} // namespace

// Writes the module's settings as text lines, then the plug-in's state as an archive entry or
// inline. A plug-in state that cannot be stored is left out and the result is still true, so the
// rest of the patch is saved.
bool ExternalVSTModule::SaveState(ByteBuffer& writer, FileTree* files)
{
    SaveParameterCable(writer, "enable", 0);
    if (hasOutputSettings)
    {
        // Read once, so the mode line and the choice to write a legacy channel agree even if the
        // mode changes meanwhile.
        const MidiOutputMode mode = processor->GetMode();
        writer.WriteKeyText("mode : ", ModeText(mode), true);
        writer.WriteKeyInt("bendrange : ", processor->bendRange.load(), true);
        writer.WriteKeyInt("channelpressure : ", processor->pressureMode.load(), true);
        if (mode == MidiOutputMode::Legacy)
        {
            // A cabled channel is saved as a cable, a fixed one as a plain number; LoadState tells
            // the two forms apart.
            if (modulations[1].kind == ParameterCables::kCableKind)
                SaveParameterCable(writer, "midi channel", 1);
            else
                writer.WriteKeyInt("midi channel : ", LegacyChannelOf(modulations[1].Value()), true);
        }
        SaveParameterCable(writer, "strike", 2);
        SaveParameterCable(writer, "pressure", 3);
        SaveParameterCable(writer, "cc74", 4);
        SaveParameterCable(writer, "glide", 5);
    }

    writer.WriteString("widgets :\n");
    writer.WriteString("{\n");
    // All four blocks are written, even for unbound knobs, because LoadWidgets finds the knob by
    // the block's position and not by its name. Leaving out an empty knob1 would move knob2 into
    // its place.
    for (int k = 0; k < kKnobs; ++k)
    {
        writer.WriteKeyText(("knob" + std::to_string(k) + " : ").c_str(), "Knob", true);
        writer.WriteString("{\n");
        const auto* knob = dynamic_cast<const KnobWidget*>(widgets[k].get());
        if (knob != nullptr && !knob->caption.empty())
        {
            const int32_t assignment = processor->knobAssignments[k].load();
            // The sign becomes the key: -74 is saved as "cc : 74", while 74 is saved as "parameter
            // : 74". A value below -127 writes neither line.
            if (assignment >= -127 && assignment <= -1)
                writer.WriteKeyInt("cc : ", -assignment, true);
            else if (assignment >= 0)
                writer.WriteKeyInt("parameter : ", assignment, true);
            writer.WriteKeyText("label : ", ("\"" + knob->caption + "\"").c_str(), true);
            SaveParameterCable(writer, "value", kFirstKnobParameter + k);
        }
        writer.WriteString("}\n");
    }
    writer.WriteString("}\n");

    if (plugin == nullptr)
        return true;
    juce::MemoryBlock state;
    plugin->getStateInformation(state);
    if (state.isEmpty())
        return true;
    if (files != nullptr)
    {
        const juce::String name = StateEntryName(api.GetHost().host);
        // The entry is stored first and the line naming it is written only on success, so the
        // patch does not point to an entry that failed to be written.
        if (state.getSize() <= static_cast<size_t>(INT32_MAX) &&
            files->WriteBytes(name, state.getData(), static_cast<int32_t>(state.getSize())))
            writer.WriteKeyText("state : ", ("\"" + name + "\"").toRawUTF8(), true);
        return true;
    }
    // Without an archive the state has to travel inside the patch text, so beyond kMaxInlineState
    // the user gets a message and the patch goes out without it.
    if (state.getSize() > static_cast<size_t>(kMaxInlineState))
    {
        api.PostMessage("Cannot share patch which contains external plugins");
        return true;
    }
    const std::string quoted = "\"" + state.toBase64Encoding().toStdString() + "\"";
    const size_t lineLength = std::string("state : ").size() + quoted.size();
    if (lineLength > static_cast<size_t>(kMaxStateLine))
    {
        const long kilobytes = std::lround(static_cast<double>(lineLength) / 1000.0);
        api.PostMessage("Error: " + plugin->getName().toStdString() + " wants to save " + std::to_string(kilobytes) +
                        "Kb of data!");
        return true;
    }
    writer.WriteKeyText("state : ", quoted.c_str(), true);
    return true;
}

// Hands the plug-in its own state first, then applies the module's settings in the order they
// stand. A setting the state does not mention keeps the value the constructor gave it.
bool ExternalVSTModule::LoadState(const LoadData& data)
{
    if (data.state == nullptr)
        return false;
    const StateTextNode& node = *data.state;

    if (const StateTextNode* entry = node.FindChild("state"))
    {
        std::string text = ValueOf(*entry);
        if (StripQuotes(text))
        {
            juce::MemoryBlock state;
            // Only a plain entry name is taken: a patch never steers a path.
            if (NamesBinEntry(text))
            {
                if (!IsPlainEntryName(text))
                    api.LogText(("Plug-in state entry is not a file name: " + text).c_str(), true);
                else if (data.folder != nullptr)
                {
                    // The buffer ends with this block, so append copies its bytes into state,
                    // which outlives it.
                    ByteBuffer bytes;
                    const juce::String error = data.folder->ReadFile(juce::String::fromUTF8(text.c_str()), bytes);
                    if (error.isNotEmpty())
                        api.PostMessage(error.toStdString());
                    else
                        state.append(bytes.data, static_cast<size_t>(bytes.size));
                }
            }
            else if (!DecodeInlineState(text, state))
                state.reset();
            // A refused name, a failed read and undecodable text all arrive here as an empty
            // state, and the plug-in then keeps its current settings. StateFitsPlugin has to come
            // before the call, since it also bounds the size that is cast to int.
            if (plugin != nullptr && !state.isEmpty() && StateFitsPlugin(*plugin, api, state))
                plugin->setStateInformation(state.getData(), static_cast<int>(state.getSize()));
        }
    }

    for (int c = 0; c < node.childCount; ++c)
    {
        const StateTextNode* entry = node.Child(c);
        if (entry == nullptr)
            continue;
        const std::string& key = entry->name;
        if (key == "enable")
            LoadParameterState(*this, entry, 0, Modulator(0));
        else if (key == "strike")
            LoadParameterState(*this, entry, 2, Modulator(1));
        else if (key == "pressure")
            LoadParameterState(*this, entry, 3, Modulator(2));
        else if (key == "cc74")
            LoadParameterState(*this, entry, 4, Modulator(3));
        else if (key == "glide")
            LoadParameterState(*this, entry, 5, Modulator(0));
        else if (key == "mode")
        {
            const std::string mode = ValueOf(*entry);
            // Any word other than the first two, including an empty one, selects legacy.
            processor->SetMode(mode == "MPE"            ? MidiOutputMode::Mpe
                               : mode == "multichannel" ? MidiOutputMode::MultiChannel
                                                        : MidiOutputMode::Legacy);
        }
        else if (key == "bendrange")
            processor->bendRange.exchange(std::clamp(entry->GetIntValue(), 0, kMaxBendRange));
        else if (key == "channelpressure")
            processor->pressureMode.exchange(std::clamp(entry->GetIntValue(), 0, kMaxPressureMode));
        else if (key == "midi channel")
        {
            // An entry with a value text of its own is read as a parameter, which can restore a
            // cable; otherwise it is a bare channel number.
            if (!entry->value.empty())
                LoadParameterState(*this, entry, 1, Modulator(0));
            else
            {
                // Maps channels 1 to 16 onto 0 to 1: channel 10 gives 9 / 15 = 0.6. Channel 0
                // would give a negative value and 20 one above 1, so the result is clamped.
                const double channel = (static_cast<double>(entry->GetIntValue()) - 1.0) / 15.0;
                modulations[1].SetValue(std::clamp(channel, 0.0, 1.0));
            }
        }
        else if (key == "widgets")
            LoadWidgets(*entry);
    }
    return true;
}

void ExternalVSTModule::LoadWidgets(const StateTextNode& entry)
{
    if (const StateTextNode* width = entry.FindChild("Width"))
    {
        // Widths end up between 2 and 8: 0 and 2 both give 2, 5 stays 5, and 12 gives 8.
        panelWidth = std::min(width->GetIntValue(), kMaxWidth);
        if (panelWidth < 3)
            panelWidth = 2;
    }
    for (int p = 0; p < entry.childCount; ++p)
    {
        const StateTextNode* child = entry.Child(p);
        // The position p doubles as the knob number, so the bound keeps the writes below inside
        // the four knobs. A child of another kind is skipped but still uses up its position.
        if (child == nullptr || child->value == "Label" || p >= kKnobs || child->value != "Knob")
            continue;
        // Built aside and moved into widgets only once a binding is found, so a block without one
        // leaves the cell as it was.
        auto knob = std::make_unique<KnobWidget>(*this, child->GetValue("label", true));
        if (const StateTextNode* layout = child->FindChild("Layout"))
        {
            const auto unit = [&](const char* key) {
                // Finiteness is tested before the clamp because std::clamp would pass a NaN
                // through. PaintKnob divides w by h for the knob's shape.
                const double v = layout->GetNumber(key, 0.0);
                return static_cast<float>(std::isfinite(v) ? std::clamp(v, 0.0, 1.0) : 0.0);
            };
            knob->x = unit("x");
            knob->y = unit("y");
            knob->w = unit("w");
            knob->h = unit("h");
        }
        if (const StateTextNode* value = child->FindChild("value"))
            LoadParameterState(*this, value, kFirstKnobParameter + p, Modulator(0));
        bool keep = false;
        if (const StateTextNode* parameter = child->FindChild("parameter"))
        {
            const int32_t index = parameter->GetIntValue();
            // An index out of range leaves the assignment untouched, yet the knob is kept and
            // shows its label. When a block has both keys, the parameter wins and "cc" is not
            // looked at.
            if (index >= 0 && index <= kMaxPluginParameter)
                processor->knobAssignments[p].exchange(index);
            keep = true;
        }
        else if (const StateTextNode* controller = child->FindChild("cc"))
        {
            const int32_t number = controller->GetIntValue();
            // Negated as in AssignKnobController: "cc : 7" becomes assignment -7.
            if (number >= 1 && number <= 127)
                processor->knobAssignments[p].exchange(-number);
            keep = true;
        }
        // Drops the empty blocks SaveState writes for unbound knobs, so PaintKnob can offer the
        // learn button there.
        if (!keep)
            continue;
        widgets[p] = std::move(knob);
        RedrawKnob(p);
    }
}
