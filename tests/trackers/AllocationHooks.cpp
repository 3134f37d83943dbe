// Allocation counting for the tracker tests (one definition per program).
#include "tests/support/AllocationCounter.h"

TONVIK_DEFINE_ALLOCATION_HOOKS
