/*
 * Gives 4 from Upper(), again reaching from lower into upper.
 */
#pragma once

#include "upper/Upper.h"

inline int Listed()
{
    return Upper() + 2;
}
