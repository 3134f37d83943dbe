/*
 * Gives 3 from Upper(), a lower header including an upper one.
 */
#pragma once

#include "upper/Upper.h"

inline int Bad()
{
    return Upper() + 1;
}
