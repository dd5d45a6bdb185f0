// The handler only does what is safe in a signal handler: a flag, a byte into a pipe and
// a semaphore post. The watchdog is a thread that sleeps in sem_wait from Install on and
// holds no lock while it sleeps (no allocator lock, no stdio lock), so a fork made
// meanwhile by the main thread (SDL's D-Bus start-up may launch a helper while the window
// opens) copies nothing locked into the child. Only after a signal does it wake, and then
// the process is ending: it releases the one-copy lock with flock(LOCK_UN), which frees it
// even where a child forked in that moment still holds a copy of the descriptor.
#include "platform/signals.h"

#include <fcntl.h>
#include <semaphore.h>
#include <signal.h>
#include <sys/file.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <mutex>
#include <string>
#include <thread>

#include "platform/log.h"

namespace platform::signals {

namespace {

constexpr int kSignals[] = {SIGTERM, SIGINT, SIGHUP};

volatile sig_atomic_t asked = 0;  // the first signal that came, 0 before
int wake_pipe[2] = {-1, -1};
sem_t watchdog_wake;
int lock_fd = -1;
bool installed = false;
struct sigaction before[3];
bool handled[3] = {false, false, false};
std::thread watchdog;
// Between the watchdog's decision to end the process and Uninstall's to stop it.
std::mutex ending;
bool stopping = false;
bool firing = false;

const char* Name(int sig) {
  switch (sig) {
    case SIGTERM:
      return "SIGTERM";
    case SIGINT:
      return "SIGINT";
    case SIGHUP:
      return "SIGHUP";
    default:
      return "a signal";
  }
}

void OnSignal(int sig) {
  const int saved = errno;
  if (asked == 0) asked = sig;
  if (wake_pipe[1] >= 0 && ::write(wake_pipe[1], "", 1) < 0) {
    // Full: it is readable already, which is all it is for.
  }
  ::sem_post(&watchdog_wake);
  errno = saved;
}

void Watch() {
  // Signals go to the main thread, whose sleeps they end.
  sigset_t all;
  sigfillset(&all);
  pthread_sigmask(SIG_BLOCK, &all, nullptr);
  while (::sem_wait(&watchdog_wake) != 0) {
  }
  timespec deadline{};
  clock_gettime(CLOCK_MONOTONIC, &deadline);
  deadline.tv_nsec += static_cast<long>(kGraceMs % 1000) * 1000000L;
  deadline.tv_sec += kGraceMs / 1000 + deadline.tv_nsec / 1000000000L;
  deadline.tv_nsec %= 1000000000L;
  for (;;) {
    {
      std::lock_guard<std::mutex> lock(ending);
      if (stopping) return;
    }
    if (::sem_clockwait(&watchdog_wake, CLOCK_MONOTONIC, &deadline) != 0 && errno == ETIMEDOUT)
      break;
  }
  {
    std::lock_guard<std::mutex> lock(ending);
    if (stopping) return;
    firing = true;
  }
  log::WriteWithin(1,
                   std::string(Name(asked)) + ": the orderly end did not come within " +
                       std::to_string(kGraceMs) + " ms; ending now",
                   100);
  log::WriteWithin(0, "Zembrow shut down", 100);
  if (lock_fd >= 0) ::flock(lock_fd, LOCK_UN);
  ::_exit(0);
}

}  // namespace

void Install(int lock) {
  if (installed) Uninstall();
  asked = 0;
  lock_fd = lock;
  stopping = firing = false;
  if (::pipe2(wake_pipe, O_CLOEXEC | O_NONBLOCK) != 0) wake_pipe[0] = wake_pipe[1] = -1;
  ::sem_init(&watchdog_wake, 0, 0);
  watchdog = std::thread(Watch);
  struct sigaction action {};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (int i = 0; i < 3; ++i) {
    handled[i] = false;
    // Started with the signal ignored (nohup, a shell's background job): it stays so.
    if (::sigaction(kSignals[i], nullptr, &before[i]) != 0 || before[i].sa_handler == SIG_IGN)
      continue;
    handled[i] = ::sigaction(kSignals[i], &action, nullptr) == 0;
  }
  installed = true;
}

void Uninstall() {
  if (!installed) return;
  {
    std::unique_lock<std::mutex> lock(ending);
    if (firing) {
      lock.unlock();
      for (;;) ::pause();  // the watchdog is ending the process
    }
    stopping = true;
  }
  ::sem_post(&watchdog_wake);
  watchdog.join();
  for (int i = 0; i < 3; ++i)
    if (handled[i]) ::sigaction(kSignals[i], &before[i], nullptr);
  ::sem_destroy(&watchdog_wake);
  for (int& fd : wake_pipe) {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
  lock_fd = -1;
  installed = false;
}

bool EndAsked() {
  return asked != 0;
}

int WakeFd() {
  return wake_pipe[0];
}

}  // namespace platform::signals
