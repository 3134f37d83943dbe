#pragma once

// Points HOME at a fresh temporary folder before anything in the test program
// asks for the user's folders, so that no test reads or writes the real
// ~/.config. The folder is removed when the program ends.
namespace tonvik_test
{
const char* TempHome();
}
