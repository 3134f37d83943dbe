// Allocation counting for the io tests (one definition per program).
#include "tests/support/AllocationCounter.h"

TONVIK_DEFINE_ALLOCATION_HOOKS
