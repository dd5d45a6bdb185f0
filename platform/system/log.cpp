// Log.txt: deleted and re-created at start, appended to during the run.
#include "platform/system/log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <mutex>
#include <string>
#include <utility>

#include "platform/system/std_streams.h"

namespace platform::log {

namespace {

// Open, Write and Close may come from several threads (a watchdog ends the process from
// a thread of its own).
std::timed_mutex guard;

// Live from Open to Close.
int log_fd = -1;
std::string log_path;
off_t written = 0;  // bytes of whole lines so far
std::chrono::steady_clock::time_point opened_at;
bool drops_noted = false;  // this log said that stderr drops lines

RemoveCall remove_call = ::unlink;

void PutUnit(std::string& out, char16_t unit) {
  out.push_back(static_cast<char>(unit & 0xFF));
  out.push_back(static_cast<char>(unit >> 8));
}

// UTF-8 to UTF-16LE; a malformed byte becomes U+FFFD rather than ending the line.
void AppendUtf16(std::string& out, std::string_view utf8) {
  size_t i = 0;
  while (i < utf8.size()) {
    const unsigned char c = static_cast<unsigned char>(utf8[i]);
    char32_t cp = 0xFFFD;
    size_t len = 1;
    if (c < 0x80) {
      cp = c;
    } else if ((c >> 5) == 0x6 || (c >> 4) == 0xE || (c >> 3) == 0x1E) {
      len = (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : 4;
      cp = c & (0x3F >> (len - 1));
      bool ok = i + len <= utf8.size();
      for (size_t k = 1; ok && k < len; ++k) {
        const unsigned char cc = static_cast<unsigned char>(utf8[i + k]);
        ok = (cc >> 6) == 0x2;
        cp = (cp << 6) | (cc & 0x3F);
      }
      if (!ok || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
        cp = 0xFFFD;
        len = 1;
      }
    }
    i += len;
    if (cp >= 0x10000) {
      cp -= 0x10000;
      PutUnit(out, static_cast<char16_t>(0xD800 + (cp >> 10)));
      PutUnit(out, static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
      PutUnit(out, static_cast<char16_t>(cp));
    }
  }
}

// Writes the whole of bytes or nothing: a line cut short (a full disk) is taken back, the
// failure is said once on stderr with its reason, and the log ends there, so it never
// holds a torn line or a gap.
void WriteAll(const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(log_fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      const int error = n < 0 ? errno : ENOSPC;
      if (done > 0 && ::ftruncate(log_fd, written) != 0) {
        // Nothing more to be done: the message below still says where the log ends.
      }
      ::close(log_fd);
      log_fd = -1;
      std_streams::Tell("cannot write " + log_path + ": " + std::strerror(error) +
                        "; the log ends there");
      return;
    }
    done += static_cast<size_t>(n);
  }
  written += static_cast<off_t>(done);
}

void Start(int fd, const char* path) {
  log_fd = fd;
  log_path = path;
  written = 0;
  drops_noted = false;
  opened_at = std::chrono::steady_clock::now();
  WriteAll(std::string("\xFF\xFE", 2));
}

// Empties an old log that cannot be deleted (its folder is closed to us) and opens it
// for this run, when that is safe: a regular file of ours with no other name, and the
// descriptor that same file. -1 otherwise.
int Reuse(const char* path, const struct stat& named) {
  if (!S_ISREG(named.st_mode) || named.st_uid != ::getuid() || named.st_nlink != 1) return -1;
  const int fd = ::open(path, O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return -1;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_dev != named.st_dev ||
      st.st_ino != named.st_ino || ::ftruncate(fd, 0) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

void CloseLocked() {
  if (log_fd >= 0) ::close(log_fd);
  log_fd = -1;
}

void LineLocked(int level, std::string_view utf8) {
  if (log_fd < 0) return;
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                      std::chrono::steady_clock::now() - opened_at)
                      .count();
  std::string line = std::to_string(ms) + ":" + std::string(level > 0 ? level : 0, '\t');
  line.append(utf8);
  line += '\n';
  std::string bytes;
  bytes.reserve(line.size() * 2);
  AppendUtf16(bytes, line);
  WriteAll(bytes);
}

// That stderr drops lines is said once in each log: before the player's line it dropped
// (Say), else after the next line written (one dropped before the log opened: after the
// log's first line).
void NoteDropsLocked() {
  if (drops_noted || log_fd < 0 || std_streams::Dropped() == 0) return;
  drops_noted = true;
  LineLocked(1, "stderr cannot take a line (" + std_streams::FirstDropReason() +
                    "); the lines it cannot take are dropped from now on, and counted");
}

void WriteLocked(int level, std::string_view utf8) {
  LineLocked(level, utf8);
  NoteDropsLocked();
}

}  // namespace

bool Open(const char* path) {
  std::lock_guard<std::timed_mutex> lock(guard);
  CloseLocked();
  struct stat st {};
  const bool exists = ::lstat(path, &st) == 0;
  if (!exists && errno != ENOENT) {
    const int error = errno;
    std_streams::Tell(std::string("cannot create ") + path + ": " + std::strerror(error));
    return false;
  }
  // unlink removes a planted link itself; O_EXCL|O_NOFOLLOW refuses whatever appears in
  // between instead of writing through it.
  if (exists && remove_call(path) != 0) {
    const int error = errno;
    const int fd = Reuse(path, st);
    if (fd < 0) {
      std_streams::Tell(std::string("cannot replace ") + path + ": " + std::strerror(error) +
                        "; the " + path + " there is from an earlier run");
      return false;
    }
    std_streams::Tell(std::string("cannot replace ") + path + ": " + std::strerror(error) +
                      "; emptied it for this run instead");
    Start(fd, path);
    return log_fd >= 0;
  }
  const int fd = ::open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) {
    const int error = errno;
    std_streams::Tell(std::string("cannot create ") + path + ": " + std::strerror(error));
    return false;
  }
  Start(fd, path);
  return log_fd >= 0;
}

void Write(int level, std::string_view utf8) {
  std::lock_guard<std::timed_mutex> lock(guard);
  WriteLocked(level, utf8);
}

void WriteWithin(int level, std::string_view utf8, int wait_ms) {
  std::unique_lock<std::timed_mutex> lock(guard, std::chrono::milliseconds(wait_ms));
  if (lock.owns_lock()) WriteLocked(level, utf8);
}

void EndWithin(int level, std::string_view utf8, int wait_ms) {
  std::unique_lock<std::timed_mutex> lock(guard, std::chrono::milliseconds(wait_ms));
  if (!lock.owns_lock()) return;
  WriteLocked(level, utf8);
  CloseLocked();
}

void Close() {
  std::lock_guard<std::timed_mutex> lock(guard);
  CloseLocked();
}

void CountDropped() {
  std::lock_guard<std::timed_mutex> lock(guard);
  const int dropped = std_streams::Dropped();
  if (dropped > 0)
    LineLocked(1, "stderr could not take " + std::to_string(dropped) +
                      (dropped == 1 ? " line" : " lines"));
}

RemoveCall SetRemoveForTest(RemoveCall remove) {
  return std::exchange(remove_call, remove);
}

void Say(std::string_view line) {
  // stderr never waits, so the log's line cannot be held up by it; when stderr drops the
  // line, the log says so first.
  const bool taken = std_streams::Tell(line);
  std::lock_guard<std::timed_mutex> lock(guard);
  if (!taken) NoteDropsLocked();
  WriteLocked(1, line);
}

}  // namespace platform::log
