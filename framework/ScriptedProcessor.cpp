/*
 * Answers a processor's program, parameter, colour and editor queries by calling numbered entries
 * of a callback table, with a built-in answer where an entry is absent. LoadParameterNames must
 * run after the table is filled: it copies the names, whose number then serves as the parameter
 * count, and creates the module with the API made in the constructor. The destructor takes this
 * down in a fixed order, since the destroy entry is library code and the module was given the API.
 */
#include "framework/ScriptedProcessor.h"

#include "framework/FormatParameterText.h"
#include "framework/ModuleAPI.h"
#include "framework/ModuleAPIFactory.h"
#include "framework/OndrelModule.h"

#include <algorithm>
#include <cstring>

ScriptedProcessor::ScriptedProcessor(ModuleAPI& parent, const std::string& nameText, const std::string& descriptionText,
                                     int hostIndex)
    : Effect(nameText, descriptionText), api(MakeModuleAPI(parent, hostIndex))
{
}

ScriptedProcessor::~ScriptedProcessor()
{
    // The destroy entry lies in the library, so it must be called before close.
    DestroyModule();
    if (library != nullptr)
        library->close();
    library.reset();
    parameterNames.clear();
    programName.clear();
    api.reset();
}

void ScriptedProcessor::DestroyModule()
{
    // A flag marks the work as done, because module may be null from the start and the destroy
    // entry is called even then.
    if (moduleDestroyed)
        return;
    moduleDestroyed = true;
    // Views the module opened stop using it before any of it goes.
    if (module != nullptr)
        module->GetLife()->End();
    if (auto destroy = entries.Get<ModuleCallbackTable::DestroyModule>(1))
        destroy(module);
    else
        delete module;
    module = nullptr;
}

OndrelModule* ScriptedProcessor::AsModule(VelmarModule* created)
{
    // Every module derives from OndrelModule, whose first base is VelmarModule.
    return static_cast<OndrelModule*>(created);
}

int ScriptedProcessor::GetNumPrograms()
{
    if (auto count = entries.Get<ModuleCallbackTable::ProgramCount>(21))
        return count(this);
    return 1;
}

std::string ScriptedProcessor::GetProgramName(int program)
{
    auto name = entries.Get<ModuleCallbackTable::ProgramName>(22);
    // The name entry is asked here only for indexes from 0 to GetNumPrograms() - 1; a null answer
    // becomes an empty string.
    if (program < 0 || name == nullptr || program >= GetNumPrograms())
        return {};
    const char* text = name(program);
    return text != nullptr ? std::string(text) : std::string();
}

void ScriptedProcessor::SetCurrentProgram(int program)
{
    if (auto select = entries.Get<ModuleCallbackTable::SelectProgram>(23))
        select(program);
    programName = GetProgramName(program);
}

void ScriptedProcessor::GetParameterGroups(int columns, std::vector<int>& groups)
{
    const int n = GetNumParameters();
    if (columns == 0)
        return;
    // Ten parameters in four columns give per 2 and, because of the remainder, a group size of 3:
    // 0 1 2, -2, 3 4 5, -2, 6 7 8, -2, 9. From eight per column on, the columns no longer set the
    // number of groups: 56 parameters in four columns give 56 / 7 = 8 groups of seven.
    const int per = n / columns;
    const int groupCount = per >= 8 ? n / 7 : columns;
    if (groupCount <= 0)
        return;
    const int groupSize = std::min(per, 7) + (n % groupCount != 0 ? 1 : 0);
    int next = 0;
    for (int g = 0; g < groupCount; ++g)
    {
        if (g > 0)
            groups.push_back(-2);
        for (int k = 0; k < groupSize && next < n; ++k)
            groups.push_back(next++);
    }
}

std::string ScriptedProcessor::GetParameterName(int parameter)
{
    if (parameter < 0 || parameter >= GetNumParameters())
        return {};
    return parameterNames[static_cast<size_t>(parameter)];
}

double ScriptedProcessor::GetParameterValue(int parameter)
{
    if (auto value = entries.Get<ModuleCallbackTable::ParameterValue>(18))
        return value(parameter);
    return 0.0;
}

void ScriptedProcessor::SetParameterValue(int parameter, double value)
{
    if (auto set = entries.Get<ModuleCallbackTable::SetParameter>(20))
        set(parameter, value);
}

std::string ScriptedProcessor::GetParameterText(int parameter)
{
    if (auto text = entries.Get<ModuleCallbackTable::ParameterText>(19))
        return FormatParameterText(text, nullptr, parameter);
    return Processor2::GetParameterText(parameter);
}

void ScriptedProcessor::GetParameterValues(juce::MemoryBlock& out)
{
    // No count is written, so a reader must know the number of values to find the name. Three
    // parameters and the name "Default" give 3 * 4 + 8 = 20 bytes.
    const int count = std::min(GetNumParameters(), 130);
    for (int i = 0; i < count; ++i)
    {
        const float value = static_cast<float>(GetParameterValue(i));
        out.append(&value, sizeof value);
    }
    out.append(programName.c_str(), programName.size() + 1);
}

bool ScriptedProcessor::GetDefaultColour(int, float* r, float* g, float* b)
{
    // Null pointers are skipped only in the grey fallback; the entry gets them as they are.
    if (auto colour = entries.Get<ModuleCallbackTable::DefaultColour>(24))
        return colour(r, g, b);
    if (r != nullptr)
        *r = 0.5f;
    if (g != nullptr)
        *g = 0.5f;
    if (b != nullptr)
        *b = 0.5f;
    return true;
}

int ScriptedProcessor::GetEditorWidth(int n)
{
    if (auto width = entries.Get<ModuleCallbackTable::EditorWidth>(25))
        return width(n);
    return 6;
}

void ScriptedProcessor::fillInPluginDescription(juce::PluginDescription& description)
{
    // The base class fills the description first, so that format and category can be overwritten
    // afterwards.
    Effect::fillInPluginDescription(description);
    const char* format = entries.entry[7] != nullptr ? "EQX" : "NHX";
    description.pluginFormatName = format;
    description.category = format;
}

void ScriptedProcessor::LoadParameterNames()
{
    // Call this once: names are appended to whatever the list already holds.
    if (auto name = entries.Get<ModuleCallbackTable::ParameterName>(17))
    {
        // A library that never ends its list stops at a sane bound.
        for (int32_t i = 0; i < 10000; ++i)
        {
            const char* text = name(i);
            if (text == nullptr)
                break;
            parameterNames.emplace_back(text);
        }
    }
    if (auto create = entries.Get<ModuleCallbackTable::CreateModule>(0))
        if (module == nullptr && api != nullptr)
            module = AsModule(create(api.get(), nullptr));
    auto program = entries.Get<ModuleCallbackTable::ProgramName>(22);
    const char* text = program != nullptr ? program(0) : nullptr;
    programName = text != nullptr ? std::string(text) : std::string("Default");
}
