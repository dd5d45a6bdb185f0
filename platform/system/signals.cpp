// The receiving thread sleeps in sigwaitinfo and holds no lock while it does (no allocator
// lock, no stdio lock), so a fork made meanwhile by another thread copies nothing locked
// into the child. Only after a signal does it take the module's mutex, and write to the
// log only when the process is ending: it then releases the one-copy lock with
// flock(LOCK_UN), which frees it even where a child forked in that moment still holds a
// copy of the descriptor.
//
// A handler stays installed as well, for two cases: a thread of some library that
// unblocks the signals (the handler hands the signal on to the receiving thread), and a
// receiving thread that could not be made (the handler then asks for the end itself).
// It is never put back to the default while the game runs.
#include "platform/system/signals.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/system/log.h"
#include "platform/system/std_streams.h"

namespace platform::signals {

namespace {

constexpr int kSignals[] = {SIGTERM, SIGINT, SIGHUP};

enum Phase : int {
  kStarting,  // before Begin: a signal ends the process at once
  kRefused,   // a second copy on its way out: signals change nothing
  kRunning,   // a signal asks for the end; the watchdog follows it
  kEnded,     // the orderly end came: signals change nothing
  kFiring,    // the watchdog is ending the process
};

// Everything here is constant-initialised: Start runs before main, possibly before the
// dynamic initialisation of this file.
pthread_mutex_t guard = PTHREAD_MUTEX_INITIALIZER;
pthread_cond_t ended_cond;  // made by Start, on the monotonic clock
volatile sig_atomic_t phase = kStarting;
volatile sig_atomic_t asked = 0;  // the first signal that asked for the end, 0 before
volatile sig_atomic_t receiver_tid = 0;
pid_t game_pid = 0;
int wake_pipe[2] = {-1, -1};
int lock_fd = -1;
bool started = false;
sigset_t taken;        // the signals handled here: those not ignored at Start
sigset_t mask_before;  // the mask Start found, given back to forked children
char start_problem[160] = "";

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

void Wake() {
  if (wake_pipe[1] >= 0 && ::write(wake_pipe[1], "", 1) < 0) {
    // Full: it is readable already, which is all it is for.
  }
}

// A child made by fork() runs the program it executes with the signals as they were.
void RestoreMaskInChild() {
  pthread_sigmask(SIG_SETMASK, &mask_before, nullptr);
}

[[noreturn]] void EndByWatchdog() {
  log::WriteWithin(1,
                   std::string(Name(asked)) + ": the orderly end did not come within " +
                       std::to_string(kGraceMs) + " ms; ending now",
                   100);
  log::EndWithin(0, kShutDownByWatchdog, 100);
  if (lock_fd >= 0) ::flock(lock_fd, LOCK_UN);
  ::_exit(0);
}

// One signal, on the receiving thread.
void Arrived(int sig) {
  pthread_mutex_lock(&guard);
  if (phase == kStarting) ::_exit(0);  // the lock held, so no log can open meanwhile
  if (phase != kRunning) {
    pthread_mutex_unlock(&guard);
    return;
  }
  if (asked == 0) {
    asked = sig;
    Wake();
  }
  timespec deadline{};
  clock_gettime(CLOCK_MONOTONIC, &deadline);
  deadline.tv_nsec += static_cast<long>(kGraceMs % 1000) * 1000000L;
  deadline.tv_sec += kGraceMs / 1000 + deadline.tv_nsec / 1000000000L;
  deadline.tv_nsec %= 1000000000L;
  while (phase == kRunning)
    if (pthread_cond_timedwait(&ended_cond, &guard, &deadline) == ETIMEDOUT) break;
  const bool fire = phase == kRunning;
  if (fire) phase = kFiring;
  pthread_mutex_unlock(&guard);
  if (fire) EndByWatchdog();
}

void* Receive(void*) {
  receiver_tid = static_cast<sig_atomic_t>(::syscall(SYS_gettid));
  for (;;) {
    const int sig = sigwaitinfo(&taken, nullptr);
    if (sig > 0) Arrived(sig);
  }
  return nullptr;
}

void OnSignal(int sig) {
  const int saved = errno;
  if (::getpid() != game_pid) {
    // A child forked and not yet executing its program: the default, as it would have.
    ::signal(sig, SIG_DFL);
    ::raise(sig);
  } else if (receiver_tid != 0) {
    ::syscall(SYS_tgkill, game_pid, receiver_tid, sig);
  } else if (phase == kStarting) {
    ::_exit(0);
  } else if (phase == kRunning && asked == 0) {
    asked = sig;
    Wake();
  }
  errno = saved;
}

}  // namespace

void Start() {
  if (started) return;
  started = true;
  game_pid = ::getpid();
  if (::pipe2(wake_pipe, O_CLOEXEC | O_NONBLOCK) != 0) wake_pipe[0] = wake_pipe[1] = -1;
  sigemptyset(&taken);
  for (int sig : kSignals) {
    struct sigaction now {};
    if (::sigaction(sig, nullptr, &now) == 0 && now.sa_handler != SIG_IGN) sigaddset(&taken, sig);
  }
  pthread_sigmask(SIG_BLOCK, &taken, &mask_before);
  pthread_atfork(nullptr, nullptr, RestoreMaskInChild);

  struct sigaction action {};
  action.sa_handler = OnSignal;
  action.sa_mask = taken;
  action.sa_flags = SA_RESTART;
  for (int sig : kSignals)
    if (sigismember(&taken, sig)) ::sigaction(sig, &action, nullptr);

  pthread_condattr_t cond_attr;
  pthread_condattr_init(&cond_attr);
  pthread_condattr_setclock(&cond_attr, CLOCK_MONOTONIC);
  pthread_cond_init(&ended_cond, &cond_attr);
  pthread_condattr_destroy(&cond_attr);

  // A small stack: the thread only waits and, at the end, writes two lines.
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
  pthread_attr_setstacksize(&attr, 256 * 1024);
  pthread_t thread;
  const int error = pthread_create(&thread, &attr, Receive, nullptr);
  pthread_attr_destroy(&attr);
  if (error != 0) {
    std::snprintf(start_problem, sizeof start_problem,
                  "cannot start the thread that receives signals (%s): a signal ends the game "
                  "only while it is not stuck",
                  std::strerror(error));
    // Not log::Say: this runs before main, when the log's own state may not be made yet.
    std_streams::Tell(start_problem);
    pthread_sigmask(SIG_UNBLOCK, &taken, nullptr);
  }
}

std::string StartProblem() {
  return start_problem;
}

void Begin(int lock) {
  pthread_mutex_lock(&guard);
  lock_fd = lock;
  asked = 0;
  char drained[16];
  while (wake_pipe[0] >= 0 && ::read(wake_pipe[0], drained, sizeof drained) > 0) {
  }
  phase = kRunning;
  pthread_mutex_unlock(&guard);
}

void Refused() {
  pthread_mutex_lock(&guard);
  phase = kRefused;
  pthread_mutex_unlock(&guard);
}

void End() {
  pthread_mutex_lock(&guard);
  if (phase == kFiring) {
    pthread_mutex_unlock(&guard);
    for (;;) ::pause();  // the watchdog is ending the process
  }
  const bool was_running = phase == kRunning;
  const int cause = asked;
  phase = kEnded;
  lock_fd = -1;
  pthread_cond_broadcast(&ended_cond);
  pthread_mutex_unlock(&guard);
  if (was_running && cause != 0) log::Write(1, std::string(Name(cause)) + " asked the game to end");
}

bool EndAsked() {
  return asked != 0;
}

int WakeFd() {
  return wake_pipe[0];
}

}  // namespace platform::signals
