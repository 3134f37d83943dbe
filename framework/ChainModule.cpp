/*
 * Gates one chain of the rack and paints its strip. Construction sets defaults and then lets saved
 * data override them. The note pass copies the incoming frame into the module's own frame and
 * empties it while the enable parameter is off; the audio pass silences its block on the same
 * condition and hands that frame on, so the note pass has to come first. Each paint finds the
 * chain's node again under the rack lock, refreshes the slot plates that changed, then handles
 * slot clicks, drags and the colour wheel, with colourEditing deciding which of them gets the
 * mouse.
 */
#include "framework/ChainModule.h"

#include "core/ByteBuffer.h"
#include "core/DrawList.h"
#include "core/StateTextNode.h"
#include "core/Texture.h"
#include "engine/OndrelPlayer.h"
#include "framework/FindChainEntry.h"
#include "framework/ModuleAPI.h"
#include "framework/ModuleHostProcessor.h"
#include "framework/ModuleKinds.h"
#include "framework/RenderLoop.h"

#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstring>

namespace
{
// Atomic because registering and painting may happen on different threads; null until a maker is
// registered.
std::atomic<ChainModule::SlotBrowserMaker> slotBrowserMaker{nullptr};

// Holds the player's rack lock (when there is a player) while the route tree
// and the host table are read: the message thread edits both under it.
class RackReadLock
{
public:
    // The lock pointer is fetched once and kept, so the destructor leaves exactly the lock that
    // was entered, or does nothing when there was none.
    explicit RackReadLock(ModuleAPI& api) : lock(api.GetPlayerRecord())
    {
        if (lock != nullptr)
            lock->enter();
    }
    ~RackReadLock()
    {
        if (lock != nullptr)
            lock->exit();
    }
    // A copy would leave the lock a second time when destroyed.
    RackReadLock(const RackReadLock&) = delete;
    RackReadLock& operator=(const RackReadLock&) = delete;

private:
    juce::CriticalSection* lock;
};

// The match is exact and case-sensitive; a name with anything added does not count as an amp
// extension.
bool IsAmpExtension(const std::string& name)
{
    return name == "Swell" || name == "Whammy" || name == "Stratum AMP";
}

// A saved colour component: value x 255 truncated, its low eight bits. A
// child holding other than one value, no number or a number out of range
// gives 0.
uint8_t ColourComponent(const StateTextNode& component)
{
    if (component.childCount != 1 || component.Child(0) == nullptr)
        return 0;
    const char* text = component.Child(0)->name.c_str();
    size_t used = 0;
    // The C library sets errno on failure but does not clear it on success, so an old ERANGE would
    // turn a good number into 0.
    errno = 0;
    const double number = ParseStateNumber(text, &used);
    if (used == 0 || errno == ERANGE || !std::isfinite(number))
        return 0;
    // Narrowing to float also rounds a product that falls a hair short of a whole number:
    // 127.99999999 becomes 128 before the truncation below.
    const float scaled = static_cast<float>(number * 255.0);
    // Values whose integer part no longer fits are out of any colour's range.
    if (!std::isfinite(scaled) || std::fabs(scaled) >= 2147483648.0f)
        return 0;
    // Going through int32_t keeps negative values defined, and the mask wraps instead of limiting:
    // 0.5 gives 127, 1.0 gives 255, but 1.5 gives 382 and so 126.
    return static_cast<uint8_t>(static_cast<uint32_t>(static_cast<int32_t>(scaled)) & 0xffu);
}

// The count is in floats, not bytes. All-zero bytes are 0.0f, so memset is enough.
void ZeroFloats(float* values, size_t count)
{
    std::memset(values, 0, count * sizeof(float));
}
} // namespace

void ChainModule::SetSlotBrowserMaker(SlotBrowserMaker maker)
{
    slotBrowserMaker.store(maker);
}

// Every default is in place before the saved data is read, because LoadState changes only the
// entries it finds.
ChainModule::ChainModule(ModuleAPI& moduleApi, int, const LoadData& data) : OndrelModule(moduleApi, kModuleKindMidi)
{
    wheelTexture = api.CreateTexture(kTextureImage);

    // From the initial 0.15 the first modules get about -0.025, -0.201 and -0.376; the fourth
    // would get -0.552 and wraps to 0.448.
    float next = lastHue - kHueStep;
    if (next < -0.5f)
        next += 1.0f;
    lastHue = next;
    hue = next;
    saturation = 0.75f;
    value = 0.75f;
    // The strip starts in a muted shade of the hue, while the wheel's own saturation and value
    // start at 0.75. The two meet only once the wheel is opened and its result replaces this
    // colour.
    colour = CanvasColor::FromHSV(hue, 0.45f, 0.45f, 1.0f);

    modulations[0].SetValue(1.0);
    // Host 20 still shows six slots, host 21 four. The arrays and port types below are set up for
    // all six either way; painting goes by slotCount.
    slotCount = OwnHost() < kFourSlotHost ? kSlots : 4;
    for (int i = 0; i < kSlots; ++i)
    {
        slotTextures[i] = api.CreateTexture(kTextureDrawn);
        // An empty slot has an empty caption, so "?" makes even empty slots count as changed and
        // get their plate drawn on the first update.
        slotCaptions[i] = "?";
        slotDimmed[i] = 1;
        api.SetPortType(0, i + 1, kPortChainSlot);
    }
    api.SetPortType(0, 0, kPortEnable);
    api.SetPortType(0, 8, kPortChainInput);

    // LoadState answers true for any state tree, even one without known entries, so the raw bytes
    // are read only when there is no tree at all.
    if (data.state == nullptr || !LoadState(data))
    {
        if (data.begin != nullptr && data.end != nullptr && data.end >= data.begin)
            ReceiveData(data.begin, static_cast<int32_t>(data.end - data.begin));
    }
}

// The textures belong to the API.
ChainModule::~ChainModule() = default;

int ChainModule::OwnHost()
{
    return api.GetHost().host;
}

// Answers 0 when the host table has no entry for this host; callers then skip the tree search and
// treat the chain as having no node.
int ChainModule::OwnModuleId()
{
    HostEntry* own = api.GetHostEntry(OwnHost());
    return own != nullptr ? own->moduleId.load() : 0;
}

// The amp extension wins over the strip kind. A first slot of 2 marks the master strip, as set in
// BuildPanel.
const char* ChainModule::Title(bool stratum, int first) const
{
    if (stratum)
        return "STRATUM AMP";
    return first == 2 ? "MASTER" : "CHAIN";
}

// Both callers run this right after the base BuildPanel, so the spot is drawn on the finished
// header. It lies in the header's right part, where PaintBody takes the click that opens the
// wheel.
void ChainModule::DrawColourSpot()
{
    if (headerTexture == nullptr)
        return;
    if (DrawList* level = headerTexture->GetLayer(2))
        level->LevelEllipse(0.86f, 0.18f, 0.06f, 0.14f, 1.0f);
    if (GetStyle().flat != 0)
        if (DrawList* colourLayer = headerTexture->GetLayer(0))
            colourLayer->ColourEllipse(0.86f, 0.18f, 0.06f, 0.14f, 0.01f, ColorGrey(0.2f));
}

void ChainModule::BuildPanel(const std::string&)
{
    {
        // The inner block ends the lock before any drawing starts. The node pointer outlives it,
        // but PaintBody looks it up again before using it.
        const RackReadLock hold(api);
        const int id = OwnModuleId();
        chainNode = id != 0 ? FindChainEntry(api.GetChainTree(), id) : nullptr;
        // Child 0 is not shown in a slot. Slots start at child 1, or at child 2 when child 1 is
        // itself a chain, which also makes the title "MASTER". With children A, Chain, B, C the
        // first slot shows B.
        firstSlot = 1;
        if (chainNode != nullptr && chainNode->children.size() >= 2)
        {
            const HostEntry* second = api.FindHostEntry(chainNode->children[1].moduleId);
            if (second != nullptr && second->name == "Chain")
                firstSlot = 2;
        }
    }
    OndrelModule::BuildPanel(Title(false, firstSlot));
    DrawColourSpot();
    // The title is built without the amp extension: the next caption update
    // puts it back when the chain still holds one.
    stratumShown = false;
    // Resetting the captions makes the next paint redraw every visible plate, so a rebuilt panel
    // does not keep plates drawn earlier.
    for (int i = 0; i < kSlots; ++i)
    {
        slotCaptions[i] = "?";
        slotDimmed[i] = 1;
    }
}

// Absolute paths are tested first, so the prefix rules see only other names. "Cabinet:" and
// "Reverb:" drop whatever follows the colon; "Backing:" keeps the file's name only if the rest is
// an absolute path.
juce::String ChainModule::SlotText(const juce::String& caption)
{
    if (ModuleHostProcessor::IsAbsoluteName(caption))
        return ModuleHostProcessor::MakeDisplayName(caption);
    if (caption.startsWith("Cabinet:"))
        return "Cabinet";
    if (caption.startsWith("Reverb:"))
        return "Reverb";
    if (caption.startsWith("Backing:"))
    {
        const juce::String rest = caption.fromFirstOccurrenceOf("Backing:", false, false);
        return ModuleHostProcessor::IsAbsoluteName(rest) ? ModuleHostProcessor::MakeDisplayName(rest)
                                                         : juce::String("Backing Track");
    }
    return ModuleHostProcessor::MakeDisplayName(caption);
}

// Runs on every paint under the rack lock, so it compares first and draws only what changed. A
// position past the last child, a module id of 0 or an id without a host entry all give an empty,
// dimmed plate.
void ChainModule::UpdateSlotCaptions(RouteNode* node, int first)
{
    bool ampExtension = false;
    for (int i = 0; i < slotCount; ++i)
    {
        juce::String caption;
        bool dimmed = true;
        bool hidden = false;
        const int position = first + i;
        // The sign is checked before the cast, since a negative position would become a huge
        // size_t.
        if (node != nullptr && position >= 0 && static_cast<size_t>(position) < node->children.size())
        {
            const int id = node->children[static_cast<size_t>(position)].moduleId;
            const HostEntry* entry = id != 0 ? api.FindHostEntry(id) : nullptr;
            if (entry != nullptr)
            {
                caption = juce::String::fromUTF8(entry->name.c_str());
                dimmed = api.IsHostBypassed(entry->slotIndex.load());
                hidden = entry->Appearance().width == 0.0f;
                // Collected before the unchanged check below, so a plate that needs no redraw
                // still counts towards the title. Only modules in visible slots are looked at.
                ampExtension = ampExtension || IsAmpExtension(entry->name);
            }
        }
        if (caption == slotCaptions[i] && (dimmed ? 1 : 0) == slotDimmed[i])
            continue;
        slotCaptions[i] = caption;
        slotDimmed[i] = dimmed ? 1 : 0;
        slotHidden[i] = hidden;
        if (Texture* texture = slotTextures[i])
        {
            // The name plate: a rounded plate in the panel grey, lighter when
            // dimmed, with a flat relief and the text on one line in font 0.
            texture->Clear();
            texture->DrawTextButton(SlotText(caption).toRawUTF8(), !dimmed, GetStyle(), 1, 0);
        }
    }
    if (ampExtension != stratumShown)
    {
        stratumShown = ampExtension;
        // Calls the base version on purpose: this class's own BuildPanel would reset stratumShown
        // and the captions, and the title and every plate would then be rebuilt on each paint
        // while an amp extension is present.
        OndrelModule::BuildPanel(Title(ampExtension, first));
        DrawColourSpot();
    }
}

void ChainModule::PaintBody(const Sprite& layout, MouseState& mouse, RenderLoop* loop)
{
    OndrelModule::PaintBody(layout, mouse, loop);
    const float aspect = layout.AspectRatio();
    const int ownHost = OwnHost();

    // The route tree changes when modules are added or moved, so the node is
    // looked up again for every paint and only used under the rack lock.
    const RackReadLock hold(api);
    {
        const int id = OwnModuleId();
        chainNode = id != 0 ? FindChainEntry(api.GetChainTree(), id) : nullptr;
    }
    // Only the node is fresh here; firstSlot keeps the value from the last BuildPanel.
    UpdateSlotCaptions(chainNode, firstSlot);

    const float level = IsBypassed() ? 0.0f : 1.0f;
    const Sprite enableCell = api.LayoutRect(layout, 0.2f, 0.705f, 0.6f, 0.29f, 0.0f);
    DrawSwitch(enableCell, parameterTextures[0], 0, level, ' ', mouse);
    api.RegisterWidget(PluginHostID(0), 0, enableCell);

    const Sprite area = layout.ScaledWidth(0.92f).RowSpan(0.125f, 0.61f);
    for (int i = 0; i < slotCount; ++i)
    {
        // A narrow panel stacks the slots in one column. A wider one fills two columns of three,
        // top to bottom: slot 4 lands in row 1, column 1.
        Sprite cell = aspect < 0.8f ? area.Row(i, 6.5f) : area.Row(i % 3, 3.5f).Column(i / 3, 2);
        const int position = firstSlot + i;
        // The cable end is registered with the full cell under the child position as its parameter
        // number. The mouse test and the plate use the cell cut to 93% of its height.
        api.RegisterWidget(PluginHostID(ownHost), position, cell);
        cell = cell.ScaleY(0.93f);
        const bool over = mouse.Over(cell);
        if (over)
        {
            // Null for an empty slot. A click does not need a child, so the browser can open on an
            // empty position; a drag does.
            const RouteNode* child =
                chainNode != nullptr && position >= 0 && static_cast<size_t>(position) < chainNode->children.size()
                    ? &chainNode->children[static_cast<size_t>(position)]
                    : nullptr;
            if (mouse.clicked > 0 && mouse.mute == 0)
            {
                // While the wheel is open it lies over the slots, so clicks meant for it must not
                // open the browser.
                if (!colourEditing && !slotHidden[i])
                {
                    // Plug-in editor windows would cover the browser.
                    api.RunCommand(0, kCommandCloseAllPluginWindows, std::string());
                    // Loaded once, so the pointer tested is the pointer called.
                    const SlotBrowserMaker maker = slotBrowserMaker.load();
                    if (chainNode != nullptr && loop != nullptr && maker != nullptr)
                        if (View* view = maker(api, *loop, chainNode, position))
                            loop->OpenView(view);
                }
            }
            else if (mouse.dragging != 0 && mouse.rightButton == 0 && !colourEditing && child != nullptr)
            {
                const HostEntry* entry = api.FindHostEntry(child->moduleId);
                if (entry != nullptr && !entry->name.empty())
                {
                    Sprite drag = cell;
                    drag.kind = 0;
                    // Half the cell is taken off so that the plate hangs centred on the pointer: a
                    // cell 100 wide with the pointer at 300 starts at 250.
                    drag.xx = static_cast<float>(mouse.mx + mouse.dx) - cell.ww * 0.5f;
                    drag.yy = static_cast<float>(mouse.my + mouse.dy) - cell.hh * 0.5f;
                    drag.texture = slotTextures[i];
                    drag.meter = 0.0f;
                    api.SetDragRecord(entry->moduleId.load(), drag);
                }
            }
        }
        if (!slotHidden[i])
            api.DrawSprite(cell, slotTextures[i], 0.0f, over ? 1.0f : 0.0f);
    }

    // Moving the mouse off the module is what closes the wheel; no click is needed.
    if (!mouse.Over(layout))
    {
        colourEditing = false;
        return;
    }
    // Set after the slot loop, so slots react to the open wheel only from the next paint on, while
    // the wheel itself already appears in this one.
    if (!colourEditing && mouse.clicked > 0 && mouse.mute == 0 && mouse.Over(layout.TopPart(0.1f)) &&
        mouse.Over(layout.RightPart(0.2f)))
    {
        colourEditing = true;
        if (wheelTexture != nullptr)
            wheelTexture->DrawLevelDisc(hue, saturation, value);
    }
    if (colourEditing)
    {
        const Sprite wheel = layout.BottomPart(0.89f).FitAspectTop(1.0f);
        api.DrawSprite(wheel, wheelTexture, 0.0f, 0.0f);
        colour = TrackColourWheel(wheel, wheelTexture, mouse, hue, saturation, value);
        // Passed on at every paint while the wheel is open, so the host's colour follows the mouse
        // without a separate confirm step.
        api.SetHostColour(ownHost, colour);
    }
}

// Writes the entry names LoadState looks for. The input is left out unless a cable is attached,
// and colours are saved as fractions: 51 is written as 0.2 and read back as 0.2 x 255 = 51.
bool ChainModule::SaveState(ByteBuffer& writer, FileTree*)
{
    SaveParameterCable(writer, "enable", 0);
    if (modulations[8].kind == kCableKind)
        SaveParameterCable(writer, "input", 8);
    writer.WriteString("color :\n");
    writer.WriteString("{\n");
    writer.WriteKeyFloat("red : ", colour.r / 255.0, true);
    writer.WriteKeyFloat("green : ", colour.g / 255.0, true);
    writer.WriteKeyFloat("blue : ", colour.b / 255.0, true);
    writer.WriteString("}\n");
    return true;
}

// Entries may come in any order. Unknown ones are skipped and missing ones leave the current
// value, so a partial state still loads and answers true.
bool ChainModule::LoadState(const LoadData& data)
{
    if (data.state == nullptr)
        return false;
    const StateTextNode& node = *data.state;
    for (int c = 0; c < node.childCount; ++c)
    {
        const StateTextNode* entry = node.Child(c);
        if (entry == nullptr)
            continue;
        if (entry->name == "input")
        {
            LoadParameterState(*this, entry, 8, ParameterRecord(0));
        }
        else if (entry->name == "enable")
        {
            LoadParameterState(*this, entry, 0, ParameterRecord(0));
        }
        else if (entry->name == "color")
        {
            for (int k = 0; k < entry->childCount; ++k)
            {
                const StateTextNode* component = entry->Child(k);
                if (component == nullptr)
                    continue;
                if (component->name == "red")
                    colour.r = ColourComponent(*component);
                else if (component->name == "green")
                    colour.g = ColourComponent(*component);
                else if (component->name == "blue")
                    colour.b = ColourComponent(*component);
            }
        }
    }
    return true;
}

bool ChainModule::IsBypassed()
{
    return modulations[0].Value() < 0.5;
}

OndrelFrame* ChainModule::ProcessNoteFrame(OndrelFrame* input)
{
    if (input == nullptr)
        return nullptr;
    // Working on a copy keeps the caller's frame intact when the voices are dropped; the test
    // avoids copying the frame onto itself.
    if (input != &frame)
        frame = *input;
    // Only the count is cleared, so the rest of the frame still travels down the chain.
    if (renderModulations[0].Value() < 0.5)
        frame.notes.count = 0;
    return &frame;
}

// The note pass's output goes on, whatever frame the caller hands in: a
// disabled chain never lets voices through.
OndrelFrame* ChainModule::ProcessAudioFrame(SignalBlock& block, OndrelFrame*)
{
    if (renderModulations[0].Value() < 0.5)
        SilenceBlock(block);
    return &frame;
}

// Clears each area to its full kMaxFrames length, however many frames are in use, so no old
// samples remain behind the current ones.
void ChainModule::SilenceBlock(SignalBlock& block)
{
    if (block.data == nullptr)
        return;
    switch (block.kind)
    {
        case SignalBlock::kMono: ZeroFloats(block.Mono()->samples, SignalBlock::kMaxFrames); break;
        case SignalBlock::kStereo:
            ZeroFloats(block.Stereo()->left, SignalBlock::kMaxFrames);
            ZeroFloats(block.Stereo()->right, SignalBlock::kMaxFrames);
            break;
        case SignalBlock::kEightChannels:
            // Starting at the first element and clearing four times kMaxFrames covers all four
            // channels of the array in one run.
            ZeroFloats(&block.EightChannels()->low[0][0], SignalBlock::kMaxFrames * 4);
            ZeroFloats(&block.EightChannels()->high[0][0], SignalBlock::kMaxFrames * 4);
            break;
        case SignalBlock::kStereoBuses:
            for (SignalBlock::StereoArea& bus : block.StereoBuses()->bus)
            {
                ZeroFloats(bus.left, SignalBlock::kMaxFrames);
                ZeroFloats(bus.right, SignalBlock::kMaxFrames);
            }
            break;
        case SignalBlock::kControl: std::memset(block.Control()->bytes, 0, 32 * sizeof(float)); break;
        case SignalBlock::kSplit: ZeroFloats(&block.Split()->part[0][0], 4 * SignalBlock::kMaxFrames); break;
        default: break;
    }
}

// Draws the switch for parameter 0 and a button from 8 on. Parameters 1 to 7 draw nothing here;
// the slot plates come from UpdateSlotCaptions.
void ChainModule::DrawParameter(int i, Texture* texture, bool selected)
{
    if (texture == nullptr || i < 0 || i >= kParameters)
        return;
    if (i == 0)
        texture->DrawSwitch(' ', false, selected, GetStyle());
    else if (i >= 8)
        texture->DrawButton(selected, GetStyle(), nullptr);
}

PanelAppearance ChainModule::GetPanelStyle()
{
    PanelAppearance appearance;
    appearance.width = 2.0f;
    appearance.second = 0;
    appearance.colour = colour;
    appearance.switchMode = 2;
    return appearance;
}
