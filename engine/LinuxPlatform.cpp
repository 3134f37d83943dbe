/*
 * Supplies clock ticks, a message thread check and an id made once per instance, and creates
 * objects through the "New" function that a dynamic library exports.
 */
#include "engine/LinuxPlatform.h"

#include <juce_events/juce_events.h>

#include <exception>

LinuxPlatform::LinuxPlatform() : instanceId(juce::Uuid().toDashedString())
{
}

LinuxPlatform::~LinuxPlatform()
{
    ClearObservers();
}

bool LinuxPlatform::IsMessageThread()
{
    return juce::MessageManager::existsAndIsCurrentThread();
}

int64_t LinuxPlatform::GetTicks()
{
    return juce::Time::getHighResolutionTicks();
}

int64_t LinuxPlatform::GetTicksPerSecond()
{
    return juce::Time::getHighResolutionTicksPerSecond();
}

bool LinuxPlatform::SetParentWindow(void*, void*)
{
    return false;
}

void* LinuxPlatform::CreateFromLibrary(const juce::String& path)
{
    if (path.isEmpty())
        return nullptr;
    try
    {
        auto library = std::make_unique<juce::DynamicLibrary>();
        if (!library->open(path))
            return nullptr;
        using Factory = void* (*)();
        // Looked up by its plain name, so the library must export it unmangled, taking no
        // arguments and returning a pointer.
        auto create = reinterpret_cast<Factory>(library->getFunction("New"));
        if (create == nullptr)
            return nullptr;
        void* object = create();
        if (object != nullptr)
        {
            // The lock covers only the list, not the factory call. On a null object the library is
            // not kept, and its unique_ptr unloads it on return.
            const std::lock_guard<std::mutex> hold(librariesLock);
            libraries.push_back(std::move(library));
        }
        return object;
    }
    catch (const std::exception& e)
    {
        juce::Logger::writeToLog("Could not create an object from library " + path + ": " + e.what());
        return nullptr;
    }
    catch (...)
    {
        juce::Logger::writeToLog("Could not create an object from library " + path + ": unknown exception");
        return nullptr;
    }
}
