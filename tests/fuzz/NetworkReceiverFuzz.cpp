// The network tracker fed UDP datagrams straight into its packet reader (no
// socket), its frame followed by the player as the rack's tracker would be.
// Input: datagrams, each a little-endian u16 word and then as many bytes as
// its low 15 bits say (a short last one takes what is left); its top bit set
// means that the next datagram arrives in the same engine block. After every
// datagram each voice of the tracker's frame has a pitch within the note
// range; after every block the player follows the frame.
#include "FuzzSupport.h"

#include "tests/engine/PlayerTestSupport.h"
#include "tests/framework/ModuleTestSupport.h"
#include "trackers/modules/CastovaModule.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>

namespace
{
// Hands the player a copy of the network tracker's frame.
class NetworkTrackerHost : public playertest::TestHost
{
public:
    OndrelFrame* ProcessAudioFrame(SignalBlock&, OndrelFrame*) override { return &frame; }
    OndrelFrame frame;
};

struct Rig
{
    playertest::PlayerRig player;
    std::shared_ptr<NetworkTrackerHost> tracker = std::make_shared<NetworkTrackerHost>();

    Rig() { player.player->GetSlot(1).SetProcessor(tracker); }
};

Rig& TheRig()
{
    static Rig rig;
    return rig;
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::Initialise();
    TheRig();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 1 << 16)
        return -1;
    Rig& rig = TheRig();
    // An API per input: it keeps every texture a module asks for. Port 0:
    // any free port; the datagrams never go through it.
    moduletest::TestModuleAPI api{1};
    CastovaModule module(api, 0);
    size_t at = 0;
    while (at + 2 <= size)
    {
        const size_t word = data[at] | static_cast<size_t>(data[at + 1]) << 8;
        const size_t declared = word & 0x7fff;
        const bool blockEnds = (word & 0x8000) == 0 || at + 2 + declared >= size;
        at += 2;
        const size_t n = declared < size - at ? declared : size - at;
        module.ApplyDatagram(data + at, static_cast<int>(n));
        at += n;
        const OndrelFrame& frame = module.GetFrame();
        for (int i = 0; i < frame.notes.LiveCount(); ++i)
        {
            const float pitch = frame.notes.voices[i].pitch.Newest();
            if (!(pitch >= 0.0f && pitch <= 127.0f))
            {
                std::fprintf(stderr, "a received pitch %g left the note range\n", static_cast<double>(pitch));
                std::abort();
            }
        }
        if (!blockEnds)
            continue;
        rig.tracker->frame = frame;
        rig.player.Block();
    }
    module.ExchangeDirty();
    return 0;
}
