// The run's log, "Log.txt" in the working folder: UTF-16LE with a byte-order mark, one
// line per event, "<ms since opened>:" then one tab per nesting level, then the text.
#pragma once

#include <string_view>

namespace platform::log {

// Deletes the file at path (a link planted there is removed, never followed) and
// creates it anew. When an old log cannot be deleted, it is emptied and written over if
// it is a plain file of ours, else left alone and said to be from an earlier run. false
// when there is no log for this run; later writes then go nowhere. Every failure is one
// line on stderr with its reason.
bool Open(const char* path);
// Appends one whole line; does nothing while no log is open. When a write fails (a full
// disk) the line is taken back, the failure said once on stderr, and the log ends.
// Safe to call from any thread.
void Write(int level, std::string_view utf8);
// As Write, but gives up after wait_ms when another thread is in the middle of a log call
// (for a thread that must end the process in time whatever the others do).
void WriteWithin(int level, std::string_view utf8, int wait_ms);
// As WriteWithin, and the log ends with that line: later writes go nowhere.
void EndWithin(int level, std::string_view utf8, int wait_ms);
void Close();

// Tells the player: the line in the log (when one is open), and "zembrow: " and the line on
// stderr, which never waits (std_streams.h). The one way the platform speaks to the player.
// The first line stderr cannot take is said once in the log.
void Say(std::string_view line);
// How many lines stderr could not take, as a line of the log, when it could not take some
// (for the end, before the last line).
void CountDropped();

// The call Open removes the old log with: unlink(2) unless a test puts its own in, to
// plant something at the name right after. Returns the call before.
using RemoveCall = int (*)(const char* path);
RemoveCall SetRemoveForTest(RemoveCall remove);

}  // namespace platform::log
