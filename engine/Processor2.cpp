/*
 * Gives processors their default behaviour: lists built by looping over the virtual count and
 * per-index queries, fixed answers, and hooks that do nothing. As the loops go through virtual
 * calls, a subclass that overrides GetParameterName or GetParameterValue also changes
 * GetParameterNames, SumParameterValues and GetParameterText.
 */
#include "engine/Processor2.h"

#include <cstdio>

std::string Processor2::GetVendor()
{
    return {};
}

std::string Processor2::GetCurrentProgramName()
{
    return "Default";
}

void Processor2::GetProgramNames(std::vector<std::string>& names)
{
    const int count = GetNumPrograms();
    for (int i = 0; i < count; ++i)
        names.push_back(GetProgramName(i));
}

std::string Processor2::LoadResource(const std::string&)
{
    return "Invalid resource loaded";
}

void Processor2::GetParameterGroups(int columns, std::vector<int>& groups)
{
    if (columns < 1)
        columns = 1;
    const int count = GetNumParameters();
    // Rounds up, so 5 parameters in 2 columns give 3 per column and the list 0, -1, 1, -1, 2, -2,
    // 3, -1, 4. With no parameters this is 0, but the loop that divides by it does not run.
    const int perColumn = count / columns + (count % columns != 0 ? 1 : 0);
    for (int i = 0; i < count; ++i)
    {
        if (i > 0)
            groups.push_back(i % perColumn != 0 ? -1 : -2);
        groups.push_back(i);
    }
    // Runs only with fewer parameters than columns: 2 in 4 columns give 0, -2, 1, -1, -1.
    for (int i = count; i < columns; ++i)
        groups.push_back(-1);
}

void Processor2::Refresh()
{
}

void Processor2::GetParameterNames(std::vector<std::string>& names)
{
    const int count = GetNumParameters();
    for (int i = 0; i < count; ++i)
    {
        std::string name = GetParameterName(i);
        names.push_back(name.empty() ? std::string("Unnamed") : std::move(name));
    }
}

double Processor2::SumParameterValues()
{
    double sum = 1.0;
    const int count = GetNumParameters();
    for (int i = 0; i < count; ++i)
        sum += GetParameterValue(i);
    return sum;
}

int Processor2::QueryStatus()
{
    return 0;
}

void Processor2::GetParameterRange(int, double& minimum, double& maximum, double& step, bool& isInteger)
{
    minimum = 0.0;
    maximum = 1.0;
    step = 0.01;
    isInteger = false;
}

std::string Processor2::GetParameterText(int parameter)
{
    // snprintf cuts longer text to 63 characters; 0.5 reads "0.500000".
    char text[64];
    std::snprintf(text, sizeof(text), "%f", GetParameterValue(parameter));
    return text;
}

std::string Processor2::GetParameterLabel(int)
{
    return {};
}

bool Processor2::GetParameterValueNames(int, std::vector<std::string>&)
{
    return false;
}

void Processor2::Prepare(int)
{
}

void Processor2::Release()
{
}

int Processor2::Process(SignalBlock&, SignalBlock::StereoArea&, int, const ControllerList&, juce::AudioPlayHead*, int,
                        int, int64_t, int64_t, int)
{
    return -1;
}
