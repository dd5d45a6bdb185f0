// The whole program: start-up, the title loop, shutdown.
#pragma once

// Returns the exit status: 0 after a normal end, -1 when the platform cannot start
// (no display, another copy running).
int RunZembrow();
