// The folder dialog of the folder choice test opens under Xvfb without a
// window manager.
#include "tests/support/WindowManagerAtoms.h"

namespace
{
[[maybe_unused]] const bool atomsCreated = [] {
    tonvik_test::CreateWindowManagerAtoms();
    return true;
}();
} // namespace
