#include "framework/ModuleLife.h"

void ModuleLife::End()
{
    const std::lock_guard<std::mutex> hold(mutex);
    live = false;
}
