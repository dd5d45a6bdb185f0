// The whole program: start-up, the title loop, shutdown.
#pragma once

// Returns the exit status: 0 after a normal end, -1 when the platform cannot start
// (no display, another copy running). Some ends come from inside the platform and never
// return here: status 1 when the connection to the display breaks; 0 from the watchdog
// when a signal's orderly end does not come in time, and 0 at once for a signal that
// comes before Init has taken the one-copy lock.
int RunZembrow();
