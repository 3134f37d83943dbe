#include "app/ControllerTestSupport.h"

namespace
{
// Every test of this program works in a user data folder of its own.
[[maybe_unused]] ::testing::Environment* const home = ::testing::AddGlobalTestEnvironment(new apptest::TemporaryHome);
} // namespace
