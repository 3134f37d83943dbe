/*
 * Gives the constant 1 that Upper() builds on, including nothing.
 */
#pragma once

inline int Base()
{
    return 1;
}
