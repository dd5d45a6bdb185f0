// SIGTERM, SIGINT and SIGHUP (a closed terminal) ask the game to end, and it always does:
// in order through the game loop, or, when that has not come soon enough (the main thread
// stuck in the kernel or in a library call), by a watchdog that ends the process itself.
// They are received on a thread of their own; every other thread blocks them for the
// whole run, so none of them is ever ended by one, however many come and whenever.
#pragma once

#include <string>

namespace platform::signals {

// How long the watchdog gives the orderly end after a signal, so that the whole end,
// with the log line written and the lock given back, comes within a second.
constexpr int kGraceMs = 750;

// The watchdog's last line in the log (the orderly end's is "Zembrow shut down").
inline constexpr char kShutDownByWatchdog[] = "Zembrow shut down by the watchdog";

// Blocks SIGTERM, SIGINT and SIGHUP in the calling thread, and so in every thread made
// after it, and starts the thread that receives them. To be called once, before any
// other thread is made (the game does it before main). A signal ignored at the call (nohup,
// a shell's background job) stays ignored. Until Begin or Refused, a signal ends the
// process at once with status 0: nothing is open yet that needs closing. When the thread
// cannot be made, a handler takes the signals instead, without the watchdog, and
// StartProblem() says so. Children made by fork() get the signal mask of before the call
// back, unless whoever forks sets the child's mask itself: libdbus, launching a session
// bus when none is set (dbus-launch, from SDL's start-up), gives its child the calling
// thread's mask, so that bus runs with the three blocked (dbus-launch still ends it, by
// SIGKILL, when the display goes). posix_spawn and vfork run no fork handlers either.
void Start();
// Why Start could not make its thread; empty when it could (or was not called).
std::string StartProblem();
// The game begins; its log opens next. From now on a signal asks the game to end
// (EndAsked, WakeFd), and when End has not come kGraceMs after the first signal, the
// watchdog ends the process: a line naming the signal, then kShutDownByWatchdog as the
// log's last line, the one-copy lock (lock_fd; -1: none) given back, status 0.
void Begin(int lock_fd);
// This copy is refused (another one runs): signals change nothing, it ends on its own.
void Refused();
// The orderly end has come: the watchdog stands down for good and later signals change
// nothing. Writes the signal that asked for the end, if one did, in the log. Never
// returns when the watchdog is ending the process already.
void End();
bool EndAsked();
int WakeFd();  // readable once a signal asked for the end; -1 before Start

}  // namespace platform::signals
