// A daemon a test starts ends with the test program, however that ends (an
// assertion, a sanitizer's abort, ctest's time-out): setpriv gives it a
// parent-death signal and then becomes it, so its pid is the one spawned.
// The signal follows the thread that spawns, so spawn from the test's own.
#pragma once

// The words to put before a program's own argument vector.
#define VELOUR_TIED_TO_TEST "/usr/bin/setpriv", "--pdeathsig", "KILL", "--"
