// The media players' video window opens under Xvfb without a window manager.
#include "tests/support/WindowManagerAtoms.h"

namespace
{
[[maybe_unused]] const bool mediaWindowAtoms = [] {
    tonvik_test::CreateWindowManagerAtoms();
    return true;
}();
} // namespace
