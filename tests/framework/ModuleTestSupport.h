/*
 * Stands in for the host side of a module, so a test can run widget and module code and then read
 * what it did. Parameter edits, cables and disconnects work on one table, while drawing code is
 * handed a second one of the same size. Textures, sprites, widgets, connections, focus changes and
 * counters land in public members that a test reads or resets directly. The members keep growing
 * across calls, so a test that counts sprites clears them first. A separate event list, shared by
 * the whole program, records the order of teardown.
 */
#pragma once

// A module API for module and host tests: the program-wide API without a
// controller, with its own parameter tables (hosts 0..99, 100 records each),
// textures, sprite list, cable ends, focus and display scale.
#include "ModuleHostTestSupport.h"
#include "core/Texture.h"
#include "framework/InstrumentKind.h"
#include "framework/ModuleKinds.h"
#include "framework/MotherModuleAPI.h"
#include "framework/OndrelModule.h"
#include "framework/ParameterCables.h"

#include <memory>
#include <string>
#include <vector>

namespace moduletest
{
// Events in the order they happened (module library, API teardown).
inline std::vector<std::string>& Events()
{
    // One list for the whole test program, since the function is inline and the variable is
    // static. Entries of earlier tests stay until someone clears them.
    static std::vector<std::string> events;
    return events;
}

class TestModuleAPI : public MotherModuleAPI
{
public:
    // The comma expression runs UseTemporaryHome before the base class is constructed and then
    // passes it nullptr, so the home folder is already redirected when the base constructor runs.
    explicit TestModuleAPI(int hostIndex = 5)
        : MotherModuleAPI((hosttest::UseTemporaryHome(), nullptr), "Tonvik", kInstrumentGuitar, 0), host(hostIndex),
          edit(ParameterCables::kHosts * ParameterCables::kParameters),
          audio(ParameterCables::kHosts * ParameterCables::kParameters)
    {
    }
    // The destructor body runs before the members are destroyed, so the event is logged while
    // textures and tables still exist.
    ~TestModuleAPI() override { Events().push_back("api freed"); }

    // A failed condition is counted instead of stopping the program, so a test can expect it.
    void Assert(bool condition) override { failedAsserts += condition ? 0 : 1; }
    PluginHostID GetHost() override { return PluginHostID(host); }
    ParameterRecord* GetParameterBlock(int h) override
    {
        // The table is flat, host after host: with 100 records each, host 7 starts at index 700. A
        // host outside the table gives null.
        return h >= 0 && h < ParameterCables::kHosts ? &edit[size_t(h) * ParameterCables::kParameters] : nullptr;
    }
    const ParameterRecord* GetDrawnParameterBlock(int h) override
    {
        // Nothing copies edits into this table, so a value set through Record does not show here
        // unless the test stores it too.
        return h >= 0 && h < ParameterCables::kHosts ? &audio[size_t(h) * ParameterCables::kParameters] : nullptr;
    }
    void GetWindowSize(int& w, int& h, float& d) override
    {
        w = 1000;
        h = 600;
        if (dpi > 0.0f)
            d = dpi;
    }
    void SetFocusParameter(int parameter) override { SetFocusParameter(PluginHostID(host), parameter); }
    void SetFocusParameter(PluginHostID, int parameter) override
    {
        focusHost = host; // the per-module API always stores its own host
        focusParameter = parameter;
        ++focusCalls;
    }
    bool GetFocusParameter(int& h, int& p) override
    {
        h = focusHost;
        p = focusParameter;
        return true;
    }
    std::pair<int, int> FindParameter(const ParameterRecord& record) override
    {
        const ParameterCables::Position p = ParameterCables::FindLinkTarget(edit.data(), record);
        return {p.host, p.parameter};
    }
    bool ConnectParameters(int hostA, int parameterA, int hostB, int parameterB) override
    {
        ParameterCables::Position target;
        ParameterRecord cable;
        // MakeCable picks the record that takes the cable. On failure nothing is stored or logged.
        if (!ParameterCables::MakeCable(edit.data(), hostA, parameterA, hostB, parameterB, target, cable))
            return false;
        edit[size_t(target.host) * ParameterCables::kParameters + size_t(target.parameter)] = cable;
        connections.push_back({hostA, parameterA});
        return true;
    }
    void Disconnect(PluginHostID h, int parameter, int kind) override
    {
        // Host 0 stands for this API's own host, 5 by default.
        const int target = h.host == 0 ? host : h.host;
        ParameterRecord& record = edit[size_t(target) * ParameterCables::kParameters + size_t(parameter)];
        ++disconnects;
        // Only a cable is replaced, and its value is read before the record is overwritten. The
        // call is counted either way.
        if (record.kind == ParameterCables::kCableKind)
            record = ParameterCables::DisconnectedRecord(kind, record.Value());
    }
    Texture* CreateTexture(int kind) override
    {
        // The vector owns the textures through pointers, so a returned address stays valid when
        // the vector grows.
        textures.push_back(std::make_unique<SecretTexture>(kind));
        return textures.back().get();
    }
    void DrawSprite(const Sprite& rect, Texture* texture, float aspect, float meter) override
    {
        // Aspect 0 means the rectangle is drawn as given.
        Sprite s = aspect != 0.0f ? rect.FitAspect(aspect) : rect;
        s.texture = texture;
        s.meter = meter;
        sprites.push_back(s);
    }
    void DrawSprite(const Sprite& parent, Texture* texture, float x, float y, float w, float h, float aspect,
                    float meter) override
    {
        // LayoutRect has already applied the aspect, so 0 is passed on to keep it from being
        // fitted twice.
        DrawSprite(LayoutRect(parent, x, y, w, h, aspect), texture, 0.0f, meter);
    }
    void RegisterWidget(PluginHostID h, int parameter, const Sprite&) override
    {
        widgets.push_back({h.host, parameter});
    }
    void ClearSprites() override
    {
        sprites.clear();
        widgets.clear();
    }
    const std::vector<Sprite>& GetSprites() override { return sprites; }
    void InvalidateTextures() override { ++invalidations; }

    // Has no range check, unlike GetParameterBlock; the caller must pass a valid host and
    // parameter.
    ParameterRecord& Record(int h, int p) { return edit[size_t(h) * ParameterCables::kParameters + size_t(p)]; }

    int host;
    float dpi = 0.0f; // 0: leave the caller's preset alone
    std::vector<ParameterRecord> edit, audio;
    std::vector<std::unique_ptr<SecretTexture>> textures;
    std::vector<Sprite> sprites;
    std::vector<std::pair<int, int>> widgets, connections;
    int focusHost = 0, focusParameter = -1, focusCalls = 0;
    int disconnects = 0, invalidations = 0, failedAsserts = 0;
};

// A plain module on the base class defaults.
class PlainModule : public OndrelModule
{
public:
    explicit PlainModule(ModuleAPI& api, ModuleKind kind = kModuleKindAudio) : OndrelModule(api, kind) {}
};
} // namespace moduletest
