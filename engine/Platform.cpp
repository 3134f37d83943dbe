/*
 * Keeps the registered observers as plain pointers in a set and never deletes them.
 */
#include "engine/Platform.h"

void Platform::AddObserver(PlatformObserver* observer)
{
    observers.insert(observer);
}

int Platform::RemoveObserver(PlatformObserver* observer)
{
    return static_cast<int>(observers.erase(observer));
}
