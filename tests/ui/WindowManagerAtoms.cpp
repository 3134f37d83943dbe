// The desktop window of the audio settings test opens under Xvfb without a
// window manager.
#include "tests/support/WindowManagerAtoms.h"

namespace
{
[[maybe_unused]] const bool atomsCreated = [] {
    tonvik_test::CreateWindowManagerAtoms();
    return true;
}();
} // namespace
