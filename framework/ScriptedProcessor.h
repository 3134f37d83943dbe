#pragma once

#include "framework/Effect.h"
#include "framework/ModuleCallbackTable.h"

#include <memory>
#include <string>
#include <vector>

class ModuleAPI;
class OndrelModule;

// A built-in processor that may carry a table of C entry points (a module
// library's), its hosted module, that module's own API and, for a library,
// the loaded library. Program and parameter queries go to the entries when
// they are there. Module hosts describe themselves with the format "NHX".
//
// Teardown order: the module (through the library's destroy entry when there
// is one), then the library, then the module's API.
class ScriptedProcessor : public Effect
{
public:
    ScriptedProcessor(ModuleAPI& parent, const std::string& name, const std::string& description, int hostIndex);
    ~ScriptedProcessor() override;

    std::string GetVendor() override { return {}; }
    int GetNumPrograms() override;
    std::string GetProgramName(int program) override;
    std::string GetCurrentProgramName() override { return programName; }
    void SetCurrentProgram(int program) override;
    int GetNumParameters() override { return static_cast<int>(parameterNames.size()); }
    // Groups of at most seven parameters separated by -2.
    void GetParameterGroups(int columns, std::vector<int>& groups) override;
    std::string GetParameterName(int parameter) override;
    double GetParameterValue(int parameter) override;
    void SetParameterValue(int parameter, double value) override;
    std::string GetParameterText(int parameter) override;
    std::string GetParameterLabel(int) override { return {}; }
    bool GetParameterValueNames(int, std::vector<std::string>&) override { return false; }
    void Prepare(int) override {}
    void Release() override {}
    int Process(SignalBlock&, SignalBlock::StereoArea&, int, const ControllerList&, juce::AudioPlayHead*, int, int,
                int64_t, int64_t, int) override
    {
        return -1;
    }
    bool acceptsMidi() override { return true; }
    bool producesMidi() override { return true; }

    // At most 130 values, then the program name and its NUL.
    void GetParameterValues(juce::MemoryBlock& out) override;
    bool GetDefaultColour(int, float* r, float* g, float* b) override;
    int GetEditorWidth(int n) override;
    void fillInPluginDescription(juce::PluginDescription& description) override;
    // Reads the parameter names from entry 17, makes the module through entry
    // 0 when there is one, and takes the program name of entry 22.
    virtual void LoadParameterNames();

    // The module's own API (null when none could be made).
    ModuleAPI* GetModuleAPI() const { return api.get(); }

    std::unique_ptr<ModuleAPI> api;
    ModuleCallbackTable entries;
    OndrelModule* module = nullptr;
    bool prepareFlag = false;
    std::unique_ptr<juce::DynamicLibrary> library;
    std::vector<std::string> parameterNames;
    std::string programName;

protected:
    // Destroys the module: through the destroy entry when there is one
    // (called even with no module), else by deleting it. Idempotent.
    void DestroyModule();
    // The module a create entry answered, seen through its base.
    static OndrelModule* AsModule(VelmarModule* created);

private:
    bool moduleDestroyed = false;
};
