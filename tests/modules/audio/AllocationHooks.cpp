// Allocation counting for the audio module tests (one definition per program).
#include "tests/support/AllocationCounter.h"

TONVIK_DEFINE_ALLOCATION_HOOKS
