// The run's log, "Log.txt" in the working folder: UTF-16LE with a byte-order mark, one
// line per event, "<ms since opened>:" then one tab per nesting level, then the text.
#pragma once

#include <string_view>

namespace platform::log {

// Deletes the file at path (a link planted there is removed, never followed) and
// creates it anew. false when it cannot be created; later writes then go nowhere.
bool Open(const char* path);
// Appends one line; does nothing while no log is open.
void Write(int level, std::string_view utf8);
void Close();

}  // namespace platform::log
