// Allocation counting for the loop module tests (one definition per program).
#include "support/AllocationCounter.h"

TONVIK_DEFINE_ALLOCATION_HOOKS
