// One frame of the module page on the render thread, against the 16.7 ms of
// a 60 Hz frame: a three-row rack of 30 generic panels (eight knobs each,
// every knob a cable port) and 50 hanging cables, each stepped and relaxed
// once. The whole frame runs inside the player's lock (entered with a try), so
// the frame time is also how long a frame holds that lock.
#include "bench/support/TemporaryHomeMain.h"
#include "tests/engine/PlayerTestSupport.h"
#include "tests/ui/RackViewTestSupport.h"
#include "ui/GenericPluginView.h"
#include "ui/ModulesView.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace
{
constexpr int kPanels = 30;
constexpr int kCables = 50;
constexpr int kKnobs = 8;

class KnobHost : public playertest::TestHost
{
public:
    int GetNumParameters() override { return kKnobs; }
    std::string GetParameterName(int i) override { return "knob " + std::to_string(i); }
    double GetParameterValue(int i) override { return 0.1 * i; }
};

// A generic panel whose knobs are also its cable ports.
class PortedPanel : public GenericPluginView
{
public:
    using GenericPluginView::GenericPluginView;
    bool _Draw(const Sprite& panel, MouseState& mouse, const KeyState& keys) override
    {
        GenericPluginView::_Draw(panel, mouse, keys);
        for (int i = 0; i < kKnobs; ++i)
        {
            ConnectionRecord port;
            port.host = hostIndex;
            port.parameter = i;
            port.portType = i % 2;
            port.rect = Sprite(panel, 0.1f + 0.4f * static_cast<float>(i % 2), 0.2f + 0.2f * static_cast<float>(i / 2),
                               0.3f, 0.15f);
            api->AddConnectionRecord(port);
        }
        return true;
    }
};

class PanelMaker : public racktest::ViewMaker
{
public:
    using ViewMaker::ViewMaker;
    View* CreateView(int kind, int slot) override
    {
        if (kind != 3)
            return nullptr;
        return new PortedPanel(parent, std::make_shared<KnobHost>(), slot);
    }
};

struct Rack
{
    racktest::RackAPI api;
    PanelMaker maker{api};
    std::unique_ptr<ModulesView> view;

    Rack()
    {
        api.patch.path = "Benchmark";
        api.patch.rows = 3;
        // Four groups: two in row 0, one in each of rows 1 and 2.
        const int sizes[] = {8, 7, 8, 7};
        int id = 1;
        for (int size : sizes)
        {
            std::vector<RouteNode> group;
            for (int k = 0; k < size; ++k, ++id)
            {
                api.Add(id, "Panel " + std::to_string(id), 3.0f);
                group.push_back(racktest::Module(id));
            }
            api.tree.children.push_back(racktest::Group(group));
        }
        // Cables from output knobs to input knobs across the rack.
        for (int c = 0; c < kCables; ++c)
        {
            const int to = 1 + c % kPanels, from = 1 + (c * 7 + 3) % kPanels;
            ParameterRecord& record = api.blocks[static_cast<size_t>(to)][static_cast<size_t>(1 + 2 * (c / kPanels))];
            record.kind = kCableKind;
            record.linkHost = from;
            record.linkParameter = 0;
        }
        view = std::make_unique<ModulesView>(api, &maker, 0.85f);
    }
};

void BM_ModulesViewFrame(benchmark::State& state)
{
    Rack rack;
    const Sprite region = testsupport::Rect(0, 0, 1920, 1080);
    MouseState mouse;
    mouse.mx = 700;
    mouse.my = 500;
    const KeyState keys;
    rack.view->Draw(region, region, mouse, keys);
    int ropes = 0;
    for (int host = 0; host < ModulesView::kCableHosts; ++host)
        for (int p = 0; p < ModulesView::kCableParameters; ++p)
            ropes += rack.view->GetRope(host, p) != nullptr ? 1 : 0;
    for (auto _ : state)
    {
        MouseState frameMouse = mouse;
        rack.view->Draw(region, region, frameMouse, keys);
        benchmark::DoNotOptimize(rack.view->GetSprites().data());
    }
    state.counters["ropes"] = ropes;
    state.counters["sprites"] = static_cast<double>(rack.view->GetSprites().size());
}
BENCHMARK(BM_ModulesViewFrame)->Unit(benchmark::kMicrosecond);
} // namespace

int main(int argc, char** argv)
{
    return RunBenchmarksInTemporaryHome(argc, argv);
}
