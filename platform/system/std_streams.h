// The standard streams, whatever the game was started with: closed, /dev/null, a
// terminal, a file on a full disk, a pipe nobody reads or a pipe whose reader has gone.
// None of them can block the game, end it, or take one of its own descriptors.
#pragma once

#include <string>
#include <string_view>

namespace platform::std_streams {

// To be called first, before anything of ours opens a descriptor or makes a thread (the
// game does it before main). Fills each closed descriptor of 0, 1 and 2 with /dev/null, so
// nothing opened later takes its number and is written to as stdout or stderr; ignores
// SIGPIPE for the whole run, so a write to a pipe without a reader fails instead of ending
// the process; and, where stderr is a pipe or a terminal, makes descriptor 2 a write end of
// the process's own that never waits, for every writer (children forked later too), while
// the launcher's end stays as it was.
void Guard();
// Writes "zembrow: <line>\n" to stderr without ever waiting for it. false when stderr
// cannot take the line now (a full pipe, no reader, a full disk): the line is dropped and
// counted. Safe from any thread.
bool Tell(std::string_view line);
// While libraries' words are held (a start that can fail inside a library which then
// writes its own complaint to stderr), descriptor 2 is a pipe of ours that never waits, and
// Tell and PlayerFd still reach the player's stderr. Release ends that and returns what
// was written meanwhile (as much as the pipe held). Not while another thread may fork.
bool HoldLibraryWords();
std::string ReleaseLibraryWords();
// The descriptor the player's stderr is reached by: 2, or its copy while libraries' words
// are held. Async-signal-safe.
int PlayerFd();
// How many lines Tell has dropped, and why the first was ("" while none was).
int Dropped();
std::string FirstDropReason();

}  // namespace platform::std_streams
