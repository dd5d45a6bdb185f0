// A second copy of the game hands what it was started with (a launcher's activation
// token) to the copy already running, which listens on a socket beside its one-copy lock
// in the lock's private folder. The listener takes only connections from its own user,
// reads at most a short line within a short time without ever waiting for it, and never
// reads more into a token than that it is printable: it is passed on to the compositor
// as it came.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace platform::handover {

class Listener {
 public:
  // How long a second copy has to send its line after connecting, and how long one Serve
  // may spend reading.
  struct Limits {
    int line_ms = 100;
    int serve_budget_ms = 2;
  };
  Listener() = default;
  explicit Listener(Limits limits) : limits_(limits) {}
  Listener(const Listener&) = delete;
  Listener& operator=(const Listener&) = delete;
  ~Listener() { Close(); }

  // Listens at path (a socket left there by a dead owner is replaced: the caller holds
  // the lock). False when it cannot; nothing is left open then.
  bool Listen(const std::string& path);
  // Stops listening, drops the connections still pending and removes the socket.
  void Close();
  // Readable when a second copy is connecting or a pending connection has something to
  // read (or ended); to sleep on. -1: closed.
  int fd() const { return events_fd_; }

  // What a connection that is not a second copy of ours was: each kind is reported once
  // per listener.
  enum class Refusal { NotALine, NotAToken, TooSlow, TooMany };
  static const char* Say(Refusal why);

  // Never waits: takes in at most a few new connections and reads at most a few
  // connections that are readable now, within the serve budget in all. Calls started
  // (token) for each connection that has sent a whole line: a plausible token, or an empty
  // line when its copy had none. A connection gets the line time from its arrival to send
  // that line; anything else (garbage, no line, too slow, more connections
  // pending than are kept) is closed without a call to started, and refused(why) is
  // called the first time each kind is seen.
  void Serve(const std::function<void(const std::string& token)>& started,
             const std::function<void(Refusal why)>& refused = nullptr);

 private:
  struct Pending {
    int fd;
    long long deadline_ms;
    std::string line;
  };
  void Drop(std::size_t index);
  // Serve's three parts: the connections whose line did not come in time are dropped,
  // new ones taken in, and those with something to read (or ended) read.
  void DropLate(long long now_ms, const std::function<void(Refusal)>& refused);
  void TakeNew(long long now_ms, const std::function<void(Refusal)>& refused);
  void ReadReady(long long start_ms, const std::function<void(const std::string&)>& started,
                 const std::function<void(Refusal)>& refused);
  void Refuse(Refusal why, const std::function<void(Refusal)>& refused);

  Limits limits_;
  int fd_ = -1;         // the listening socket
  int events_fd_ = -1;  // an epoll set of it and the pending connections
  std::string path_;
  std::vector<Pending> pending_;
  unsigned refusals_said_ = 0;  // one bit per Refusal already reported
};

// Where the copy on display (the lock's name for it) listens in folder: folder/zembrow.
// <display>.sock, or, when that is too long for a socket's address (a deep home and a long
// Wayland socket path), folder/zembrow.<a hash of display>.sock, the same in every copy.
std::string SocketPath(const std::string& folder, const std::string& display);

// For a second copy: hands token (may be empty) to the copy listening at path. False
// when no copy of this user listens there.
bool Send(const std::string& path, const std::string& token);

// Whether token is something to pass on: 1 to 1024 printable characters, no blanks.
bool PlausibleToken(const std::string& token);

}  // namespace platform::handover
