/*
 * Ties registration to lifetime: constructing with an engine registers the observer, destruction
 * unregisters it.
 */
#include "engine/OndrelEngineObserver.h"

#include "engine/OndrelEngine.h"

OndrelEngineObserver::OndrelEngineObserver(OndrelEngine* e)
{
    if (e != nullptr)
        e->AddObserver(this);
}

OndrelEngineObserver::~OndrelEngineObserver()
{
    if (engine != nullptr)
        engine->RemoveObserver(this);
}
