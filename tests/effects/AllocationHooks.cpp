// Allocation counting for the effects tests (one definition per program).
#include "support/AllocationCounter.h"

TONVIK_DEFINE_ALLOCATION_HOOKS
