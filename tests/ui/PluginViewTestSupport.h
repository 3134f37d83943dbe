#pragma once

// Processors and a module for the plug-in view tests: a processor with the
// parameters, ranges and groups a test sets (what an outside plug-in shows
// the generic panel), and a module that counts its panel builds and paints
// and leaves one sprite and one cable port per paint.
#include "framework/ModuleAPI.h"
#include "framework/ModuleHostProcessor.h"
#include "framework/ModuleKinds.h"
#include "framework/OndrelModule.h"
#include "tests/engine/PlayerTestSupport.h"

#include <string>
#include <vector>

namespace viewtest
{
class ParameterHost : public playertest::TestHost
{
public:
    struct Parameter
    {
        std::string name;
        double value = 0.5;
        double minimum = 0.0, maximum = 1.0;
        bool isInteger = false;
    };

    std::string GetName() override { return name; }
    int GetNumParameters() override { return static_cast<int>(parameters.size()); }
    std::string GetParameterName(int i) override { return parameters.at(static_cast<size_t>(i)).name; }
    double GetParameterValue(int i) override { return parameters.at(static_cast<size_t>(i)).value; }
    void SetParameterValue(int i, double value) override
    {
        parameters.at(static_cast<size_t>(i)).value = value;
        sent.push_back(value);
    }
    void GetParameterRange(int i, double& minimum, double& maximum, double& step, bool& isInteger) override
    {
        const Parameter& p = parameters.at(static_cast<size_t>(i));
        minimum = p.minimum;
        maximum = p.maximum;
        step = p.isInteger ? 1.0 : 0.01;
        isInteger = p.isInteger;
    }
    // The processor's own layout unless the test gives one (empty included).
    void GetParameterGroups(int columns, std::vector<int>& out) override
    {
        askedColumns = columns;
        if (ownGroups)
            out = groups;
        else
            VSTHostProcessor::GetParameterGroups(columns, out);
    }

    // n parameters "p0", "p1", ... at 0.5.
    static std::vector<Parameter> Plain(int n)
    {
        std::vector<Parameter> list;
        for (int i = 0; i < n; ++i)
            list.push_back(Parameter{"p" + std::to_string(i)});
        return list;
    }

    std::string name = "Outside Synth";
    std::vector<Parameter> parameters;
    bool ownGroups = false;
    std::vector<int> groups;
    std::vector<double> sent;
    int askedColumns = -1;
};

// Counts panel builds and paints; each paint leaves one sprite and one cable
// port (parameter 3) in the module's API and notes the colour it was given.
class CountingModule : public OndrelModule
{
public:
    explicit CountingModule(ModuleAPI& moduleApi) : OndrelModule(moduleApi, kModuleKindMidi) {}
    void BuildPanel(const std::string& displayName) override
    {
        ++builds;
        builtName = displayName;
        OndrelModule::BuildPanel(displayName);
    }
    void PaintWithEvents(const Sprite& panel, MouseState&, const KeyState&, RenderLoop*) override
    {
        ++paints;
        seenColour = api.GetColour();
        Sprite mark = panel.TopPart(0.5f);
        mark.meter = 0.25f;
        api.AppendSprite(mark);
        api.RegisterWidget(PluginHostID(0), 3, panel.BottomPart(0.5f));
    }
    bool ToggleState(bool state) override { return toggles ? !state : state; }

    int builds = 0;
    int paints = 0;
    std::string builtName;
    CanvasColor seenColour{};
    bool toggles = true;
};
} // namespace viewtest
