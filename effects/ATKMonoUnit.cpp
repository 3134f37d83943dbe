/*
 * Drives the graph from its output end, which pulls the samples through from the input filter.
 */
#include "effects/ATKMonoUnit.h"

ATKMonoUnit::ATKMonoUnit() = default;

ATKMonoUnit::~ATKMonoUnit() = default;

void ATKMonoUnit::Prime()
{
    output.DryRun(kMaxFrames);
}

void ATKMonoUnit::Run(const float* source, float* destination, std::size_t n)
{
    input.SetPointer(source, n);
    output.SetPointer(destination, n);
    output.Process(n);
}
