// The child is forked, not executed anew: it runs fontconfig on a copy of the game's
// memory. What it could find locked there (another thread inside the allocator or stdio
// at the fork) glibc's fork takes care of; the game's other threads hold no lock of
// fontconfig's, which the game itself never touches. The child keeps no descriptor of
// the game's but its answer's (not the one-copy lock, not the display connection), and
// dies with the game. Its answer: the choice's fields, each ended by a NUL.
#include "platform/draw/font_search.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace platform::text {

namespace {

void Put(std::string& out, const std::string& field) {
  out += field;
  out += '\0';
}

void WriteAll(int fd, const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    done += static_cast<size_t>(n);
  }
}

// In the child: every descriptor but `keep` closed.
void CloseAllBut(int keep) {
  if (keep > 3) ::syscall(SYS_close_range, 3u, static_cast<unsigned>(keep - 1), 0u);
  ::syscall(SYS_close_range, static_cast<unsigned>(keep + 1), ~0u, 0u);
}

[[noreturn]] void RunChild(int answer_fd, pid_t parent, FontSearch::Chooser choose) {
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (::getppid() != parent) ::_exit(1);  // the game is gone already
  CloseAllBut(answer_fd);
  std::string why;
  const FontChoice c = choose(why);
  std::string out;
  Put(out, c.file);
  Put(out, c.family);
  Put(out, c.fixed_pitch ? "1" : "0");
  Put(out, c.japanese ? "1" : "0");
  Put(out, std::to_string(c.index));
  Put(out, c.synthetic_bold ? "1" : "0");
  Put(out, why);
  WriteAll(answer_fd, out);
  ::_exit(0);
}

std::uint64_t NowMs() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<std::uint64_t>(t.tv_sec) * 1000 +
         static_cast<std::uint64_t>(t.tv_nsec) / 1000000;
}

}  // namespace

std::string FontSearch::Start(Chooser choose) {
  Cancel();
  started_ = true;
  started_ms_ = NowMs();
  here_ = false;
  choose_ = choose;
  answer_.clear();
  answer_done_ = false;
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) {
    here_ = true;
    return std::string("cannot search for the font in the background (pipe: ") +
           std::strerror(errno) + "); it is searched when text is first drawn";
  }
  const pid_t parent = ::getpid();
  const pid_t child = ::fork();
  if (child == 0) RunChild(fds[1], parent, choose);
  const int error = errno;
  ::close(fds[1]);
  if (child < 0) {
    ::close(fds[0]);
    here_ = true;
    return std::string("cannot search for the font in the background (fork: ") +
           std::strerror(error) + "); it is searched when text is first drawn";
  }
  child_ = child;
  pipe_ = fds[0];
  return "";
}

int FontSearch::MsLeft() const {
  const std::uint64_t end = started_ms_ + static_cast<std::uint64_t>(limit_ms_);
  const std::uint64_t now = NowMs();
  return now >= end ? 0 : static_cast<int>(end - now);
}

bool FontSearch::Ready() {
  if (!started_ || answer_done_) return true;
  if (here_) return false;  // Take searches, which takes long
  // Reads what has come; the answer is whole when the child closes its end.
  for (;;) {
    pollfd p{pipe_, POLLIN, 0};
    if (::poll(&p, 1, 0) <= 0) return false;
    char buffer[4096];
    const ssize_t n = ::read(pipe_, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      answer_done_ = true;
      return true;
    }
    answer_.append(buffer, static_cast<size_t>(n));
  }
}

FoundFont FontSearch::Take() {
  if (!started_ || here_) {
    std::string why;
    FontChoice choice = (choose_ != nullptr ? choose_ : ChooseFontSaying)(why);
    started_ = false;
    return FontFrom(std::move(choice), why);
  }
  // The time counts from the start: a search started long before has had most of it.
  while (!Ready()) {
    const int left = MsLeft();
    if (left == 0) {
      Cancel();
      FoundFont none;
      none.problem = "the font search did not finish within " +
                     (limit_ms_ % 1000 == 0 ? std::to_string(limit_ms_ / 1000) + " s"
                                            : std::to_string(limit_ms_) + " ms") +
                     "; text will not be shown";
      return none;
    }
    pollfd p{pipe_, POLLIN, 0};
    ::poll(&p, 1, left);
  }
  return Finish();
}

FoundFont FontSearch::Finish() {
  int status = 0;
  while (::waitpid(child_, &status, 0) < 0 && errno == EINTR) {
  }
  ::close(pipe_);
  child_ = -1;
  pipe_ = -1;
  started_ = false;
  std::vector<std::string> fields;
  for (size_t at = 0; at < answer_.size();) {
    const size_t end = answer_.find('\0', at);
    if (end == std::string::npos) break;
    fields.push_back(answer_.substr(at, end - at));
    at = end + 1;
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || fields.size() != 7) {
    FoundFont none;
    none.problem = "the font search failed: ";
    if (WIFSIGNALED(status))
      none.problem += std::string("its process was ended by signal ") +
                      std::to_string(WTERMSIG(status)) + " (" + strsignal(WTERMSIG(status)) + ")";
    else
      none.problem += "its process gave no answer";
    none.problem += "; text will not be shown";
    return none;
  }
  FontChoice c;
  c.file = fields[0];
  c.family = fields[1];
  c.fixed_pitch = fields[2] == "1";
  c.japanese = fields[3] == "1";
  c.index = std::atoi(fields[4].c_str());
  c.synthetic_bold = fields[5] == "1";
  return FontFrom(std::move(c), fields[6]);
}

void FontSearch::Cancel() {
  if (child_ > 0) {
    // Not waited for: a child inside a stuck file system may take its time to die, and
    // the game's end does not wait for it (the system reaps it once the game is gone).
    ::kill(child_, SIGKILL);
    ::waitpid(child_, nullptr, WNOHANG);
  }
  if (pipe_ >= 0) ::close(pipe_);
  child_ = -1;
  pipe_ = -1;
  started_ = false;
  here_ = false;
}

}  // namespace platform::text
