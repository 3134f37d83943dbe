/*
 * Adds 1 to Base(), giving 2, and includes only downwards.
 */
#pragma once

#include "lower/Base.h"

inline int Upper()
{
    return Base() + 1;
}
