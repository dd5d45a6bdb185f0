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
// the process; and readies Tell's way to stderr.
void Guard();
// Writes "zembrow: <line>\n" to stderr without ever waiting for it. false when stderr
// cannot take the line now (a full pipe, no reader, a full disk): the line is dropped and
// counted. Safe from any thread.
bool Tell(std::string_view line);
// In a child made by fork to run library code that may write to stderr (the font
// search): there too stderr never waits, where Tell has a write end of its own (it becomes
// the child's descriptor 2). SIGPIPE stays ignored in the child as well.
void ForChild();
// How many lines Tell has dropped, and why the first was ("" while none was).
int Dropped();
std::string FirstDropReason();

}  // namespace platform::std_streams
