// The plug-in editor windows of these tests open under Xvfb without a window
// manager.
#include "tests/support/WindowManagerAtoms.h"

namespace
{
[[maybe_unused]] const bool atomsCreated = [] {
    tonvik_test::CreateWindowManagerAtoms();
    return true;
}();
} // namespace
