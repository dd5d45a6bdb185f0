// SIGTERM, SIGINT and SIGHUP (a closed terminal) ask the game to end, and it always does:
// in order through the game loop, or, when that has not come soon enough (the main thread
// stuck in a library call), by a watchdog that ends the process in order itself.
#pragma once

namespace platform::signals {

// How long the watchdog gives the orderly end after a signal, so that the whole end,
// with the log line written and the lock given back, comes within a second.
constexpr int kGraceMs = 750;

// Handles SIGTERM, SIGINT and SIGHUP (one that is ignored when the game starts stays
// ignored) by asking the game to end: sets a flag and makes WakeFd() readable. A
// watchdog ends the process in order (log line "Zembrow shut down", the one-copy lock
// given back, status 0) when the orderly end has not come kGraceMs after the signal.
// lock_fd is the one-copy lock's file (-1 without one). Called before anything forks or
// starts threads of its own (SDL's start-up may launch helper processes).
void Install(int lock_fd);
// The orderly end has come: stops the watchdog and gives the signals back their earlier
// handling. When the watchdog is already ending the process, waits for that.
void Uninstall();
bool EndAsked();
int WakeFd();  // readable once a signal came; -1 before Install

}  // namespace platform::signals
