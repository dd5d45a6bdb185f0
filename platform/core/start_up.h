// The start of the platform up to the open window, where either backend may refuse:
// the refusals, and the warnings that let play go on, are said to the player here, once
// for every backend (log::Say).
#pragma once

namespace platform::start_up {

// Claims the one copy before the window and the log (a second copy must leave the running
// one's log alone). false, after saying why, when the game must not start.
bool Claim();
// Opens the log, then the window. false, after saying why, with the backend closed again
// and "start-up failed" as the log's last line.
bool Open(const char* title, bool windowed);

}  // namespace platform::start_up
