// A second copy of the game hands what it was started with (a launcher's activation
// token) to the copy already running, which listens on a socket beside its one-copy lock
// in the lock's private folder. The listener takes only connections from its own user,
// reads at most a short line within a short time, and never reads more into a token than
// that it is printable: it is passed on to the compositor as it came.
#pragma once

#include <functional>
#include <string>

namespace platform::handover {

class Listener {
 public:
  Listener() = default;
  Listener(const Listener&) = delete;
  Listener& operator=(const Listener&) = delete;
  ~Listener() { Close(); }

  // Listens at path (a socket left there by a dead owner is replaced: the caller holds
  // the lock). False when it cannot; nothing is left open then.
  bool Listen(const std::string& path);
  // Stops listening and removes the socket.
  void Close();
  int fd() const { return fd_; }  // readable when a second copy is waiting; -1: closed
  // Calls started(token) for each second copy of this user that connected meanwhile
  // (token empty when it sent none, or nothing usable), without waiting for new ones. One
  // that sends too slowly is dropped after a tenth of a second.
  void Serve(const std::function<void(const std::string& token)>& started);

 private:
  int fd_ = -1;
  std::string path_;
};

// For a second copy: hands token (may be empty) to the copy listening at path. False
// when no copy of this user listens there.
bool Send(const std::string& path, const std::string& token);

// Whether token is something to pass on: 1 to 1024 printable characters, no blanks.
bool PlausibleToken(const std::string& token);

}  // namespace platform::handover
