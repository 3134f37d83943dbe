/*
 * Hands Google Test, which owns it, a TemporaryHome during static initialisation.
 */
#include "ControllerTestSupport.h"

namespace
{
[[maybe_unused]] ::testing::Environment* const home = ::testing::AddGlobalTestEnvironment(new apptest::TemporaryHome);
}
