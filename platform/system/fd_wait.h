// Sleeping on file descriptors: the SDL backend's one way to sleep (on the display
// connection and whatever else may end the sleep, after asking whether events already
// wait in memory); the scripted backend only asks whether a descriptor is readable.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>

namespace platform {

// poll()'s timeout for a sleep from now_ms until until_ms (UINT64_MAX: no bound, -1).
int PollTimeout(std::uint64_t now_ms, std::uint64_t until_ms);

// Whether fd (-1: none) has something to read now.
bool Readable(int fd);

// Sleeps until one of fds (-1 entries are skipped) is readable, a signal arrives, or
// timeout_ms passes (-1: no bound). `queued` is asked first: a display library may hold
// events it has already read off the connection, and poll() would not see those, so
// when it says true nothing sleeps. Returns whether it slept.
bool WaitOnFds(std::initializer_list<int> fds, int timeout_ms, const std::function<bool()>& queued);

}  // namespace platform
