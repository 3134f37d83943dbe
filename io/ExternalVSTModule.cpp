/*
 * Sets up the rack module around a plug-in it does not own, and changes what its knobs are bound
 * to. A binding lives in three places: the widget the panel paints, the atomic assignment the
 * audio thread reads, and the modulation value; the Assign functions and RemoveBinding change them
 * together. The module and an open parameter view know each other through a shared ViewLink, and
 * its lock guards both pointers. PluginReleasing must run while the plug-in is still alive,
 * because closing the view takes listeners off its parameters.
 */
#include "io/ExternalVSTModule.h"

#include "core/Texture.h"
#include "framework/ModuleAPI.h"
#include "framework/ParameterCables.h"
#include "framework/RenderLoop.h"
#include "io/AbstractMIDIOutputProcessor.h"
#include "io/ExternalVSTParameterSelectorView.h"
#include "io/ExternalVSTProgramSelector.h"
#include "io/RemoteVSTModule.h"

#include <algorithm>
#include <utility>

namespace
{
constexpr const char* kNoteLabel = "IMPORTANT! SET TO MATCH WHATEVER IS SET INSIDE THE SYNTH";
} // namespace

ExternalVSTModule::ExternalVSTModule(ModuleAPI& moduleApi, int host, OndrelEngine& ondrelEngine,
                                     juce::AudioPluginInstance* instance, int inputChannels, int outputChannels,
                                     bool acceptsMidi, bool learn, const LoadData& data)
    : AbstractMIDIOutputModule(moduleApi, ondrelEngine, acceptsMidi), hostIndex(host), plugin(instance),
      learnEnabled(learn), numInputs(inputChannels), numOutputs(outputChannels)
{
    showFormat = acceptsMidi;
    showExpression = acceptsMidi;
    // Made before any state is read: LoadState stores the mode, the bend range and the knob
    // assignments in it.
    processor = std::make_unique<AbstractProcessor>(renderModulations);
    programTexture = api.CreateTexture(1);
    for (int i = 0; i < kLearnButtons; ++i)
    {
        learnButtons[i] = api.CreateTexture(1);
        // A caption that is not empty marks a face still to be drawn; PaintBody draws it and
        // empties the caption.
        learnCaptions[i] = "?";
    }
    if (acceptsMidi)
        noteLabelTexture = api.CreateTexture(1);

    // The raw bytes are taken only without a parsed state. During construction the virtual call
    // reaches this class's LoadState, not an override further down.
    if (data.state == nullptr || !LoadState(data))
    {
        if (data.begin != nullptr && data.end != nullptr && data.end >= data.begin)
            ReceiveData(data.begin, static_cast<int32_t>(data.end - data.begin));
    }

    // Comes after the state, so the programs are loaded from a plug-in that has already taken its
    // saved settings.
    programSelector = std::make_unique<ProgramSelector>(*this);
    programSelector->LoadPrograms();
}

ExternalVSTModule::~ExternalVSTModule()
{
    // A module still holding the plug-in was never told it goes: the plug-in
    // is then the caller's and alive, and the view may detach from it.
    CloseParameterView();
}

void ExternalVSTModule::PluginReleasing()
{
    // The order matters: CloseParameterView detaches the listeners only while plugin is still set.
    CloseParameterView();
    plugin = nullptr;
}

void ExternalVSTModule::CloseParameterView()
{
    // The link is let go only after its lock is released: the module's
    // reference may be the last one, when the view has already closed.
    const std::shared_ptr<ViewLink> link = std::move(viewLink);
    if (link == nullptr)
        return;
    const juce::ScopedLock hold(link->lock);
    if (link->view != nullptr && plugin != nullptr)
        link->view->DetachListeners();
    link->owner = nullptr;
}

void ExternalVSTModule::OpenParameterView(int knob, RenderLoop& loop)
{
    CloseParameterView();
    auto link = std::make_shared<ViewLink>();
    const juce::ScopedLock hold(link->lock);
    link->owner = this;
    auto* view = new ParameterSelectorView(api, *this, knob, loop, link);
    link->view = view;
    // From here viewLink keeps the ViewLink alive, and with it the lock still held; the local
    // pointer is empty after the move.
    viewLink = std::move(link);
    loop.OpenView(view);
}

void ExternalVSTModule::BuildPanel(const std::string& displayName)
{
    OndrelModule::BuildPanel(displayName);
    if (!hasOutputSettings || plugin == nullptr || noteLabelTexture == nullptr)
        return;
    // Cleared before the width test, so a panel that is no longer 4 wide loses its old note.
    noteLabelTexture->Clear();
    if (panelWidth != 4)
        return;
    const Canvas2::Style& style = GetStyle();
    const Texture::Rect whole{0.0f, 0.0f, 1.0f, 1.0f};
    noteLabelTexture->FillBox(whole, 0.0f, 0.0f, style.backgroundColor - (style.flat != 0 ? 0.025f : 0.05f));
    noteLabelTexture->DrawText(kNoteLabel, whole, style.labelColor, 4, style.font);
}

void ExternalVSTModule::Prepare(bool flag, int32_t rate, int32_t blockSize)
{
    AbstractMIDIOutputModule::Prepare(flag, rate, blockSize);
    if (plugin == nullptr || rate <= 0 || blockSize <= 0)
        return;
    // A plug-in prepared for 48000 and 512 is left alone for a block of 256, but prepared again
    // for a block of 1024 or a rate of 44100.
    if (plugin->getSampleRate() != static_cast<double>(rate) || plugin->getBlockSize() < blockSize)
    {
        plugin->setRateAndBufferSizeDetails(rate, blockSize);
        plugin->prepareToPlay(rate, blockSize);
    }
}

void ExternalVSTModule::AssignKnobParameter(int knob, int parameterIndex, const std::string& name, float value)
{
    if (parameterIndex < 0 || knob < 0 || knob >= knobCount)
        return;
    widgets[knob] = std::make_unique<KnobWidget>(*this, name);
    // One atomic number carries either kind of binding: 0 and up is a parameter index, -1 to -127
    // a controller number negated.
    processor->knobAssignments[knob].exchange(parameterIndex);
    modulations[kFirstKnobParameter + knob].SetValue(std::clamp(value, 0.0f, 1.0f));
    RedrawKnob(knob);
    selectedKnob = -1;
}

void ExternalVSTModule::AssignKnobController(int knob, int controller)
{
    if (controller < 1 || controller > 127 || knob < 0 || knob >= knobCount)
        return;
    widgets[knob] = std::make_unique<KnobWidget>(*this, "CC " + std::to_string(controller));
    // Controller 74 is stored as -74, which keeps it apart from parameter 74.
    processor->knobAssignments[knob].exchange(-controller);
    modulations[kFirstKnobParameter + knob].SetValue(0.5);
    RedrawKnob(knob);
}

void ExternalVSTModule::RemoveBinding(int knob)
{
    const int p = kFirstKnobParameter + knob;
    // A cable into the knob goes with the binding, so it does not stay attached to an emptied
    // cell.
    if (modulations[p].kind == ParameterCables::kCableKind)
        api.Disconnect(PluginHostID(0), p, 0);
    widgets[knob].reset();
    processor->knobAssignments[knob].exchange(AbstractProcessor::kNoAssignment);
    modulations[p].SetValue(0.0);
    if (parameterTextures[p] != nullptr)
        parameterTextures[p]->Clear();
}

void ExternalVSTModule::RedrawKnob(int knob)
{
    const int p = kFirstKnobParameter + knob;
    if (parameterTextures[p] == nullptr)
        return;
    parameterTextures[p]->Clear();
    DrawParameter(p, parameterTextures[p], false);
}

OndrelModule* MakeExternalVSTModule(const HostedPluginModuleArguments& a)
{
    if (a.remote)
        return new RemoteVSTModule(a.hostApi, a.host, a.engine, &a.instance, a.inputChannels, a.outputChannels,
                                   a.acceptsMidi, a.data);
    return new ExternalVSTModule(a.hostApi, a.host, a.engine, &a.instance, a.inputChannels, a.outputChannels,
                                 a.acceptsMidi, a.flagA, a.data);
}
