// Log.txt: deleted and re-created at start, appended to during the run.
#include "platform/log.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

namespace platform::log {

namespace {

// -1 means no log is open; Write tests this before calling WriteAll, which does not test it
// itself.
int log_fd = -1;
std::chrono::steady_clock::time_point opened_at;

void PutUnit(std::string& out, char16_t unit) {
  // Low byte first: U+3042 goes out as 42 30.
  out.push_back(static_cast<char>(unit & 0xFF));
  out.push_back(static_cast<char>(unit >> 8));
}

// UTF-8 to UTF-16LE; a malformed byte becomes U+FFFD rather than ending the line.
void AppendUtf16(std::string& out, std::string_view utf8) {
  size_t i = 0;
  while (i < utf8.size()) {
    const unsigned char c = static_cast<unsigned char>(utf8[i]);
    // These defaults stand for a byte that cannot start a sequence, such as a lone 0x80.
    char32_t cp = 0xFFFD;
    size_t len = 1;
    if (c < 0x80) {
      cp = c;
    } else if ((c >> 5) == 0x6 || (c >> 4) == 0xE || (c >> 3) == 0x1E) {
      len = (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : 4;
      // Keeps the lead byte's payload bits: the mask is 0x1F, 0x0F or 0x07 for length 2, 3 or 4.
      cp = c & (0x3F >> (len - 1));
      // A sequence cut off by the end of the text fails here, so the loop does not read past it.
      bool ok = i + len <= utf8.size();
      for (size_t k = 1; ok && k < len; ++k) {
        const unsigned char cc = static_cast<unsigned char>(utf8[i + k]);
        ok = (cc >> 6) == 0x2;
        cp = (cp << 6) | (cc & 0x3F);
      }
      if (!ok || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
        cp = 0xFFFD;
        // Only the lead byte is used up, so the bytes after it are decoded afresh and valid text
        // there survives.
        len = 1;
      }
    }
    i += len;
    if (cp >= 0x10000) {
      // A surrogate pair: U+1F600 becomes 0xF600, giving 0xD83D and 0xDE00.
      cp -= 0x10000;
      PutUnit(out, static_cast<char16_t>(0xD800 + (cp >> 10)));
      PutUnit(out, static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
      PutUnit(out, static_cast<char16_t>(cp));
    }
  }
}

void WriteAll(const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    // write may take only part of the bytes; done marks where the next try resumes.
    const ssize_t n = ::write(log_fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // disk full or similar: the game goes on without its log
    done += static_cast<size_t>(n);
  }
}

}  // namespace

bool Open(const char* path) {
  Close();
  // unlink removes a planted link itself; O_EXCL|O_NOFOLLOW refuses whatever appears in
  // between instead of writing through it.
  if (::unlink(path) != 0 && errno != ENOENT) {
    std::fprintf(stderr, "zembrow: cannot replace %s: %s\n", path, std::strerror(errno));
    return false;
  }
  log_fd = ::open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (log_fd < 0) {
    std::fprintf(stderr, "zembrow: cannot create %s: %s\n", path, std::strerror(errno));
    return false;
  }
  opened_at = std::chrono::steady_clock::now();
  WriteAll(std::string("\xFF\xFE", 2));
  return true;
}

void Write(int level, std::string_view utf8) {
  if (log_fd < 0) return;
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                      std::chrono::steady_clock::now() - opened_at)
                      .count();
  // A negative level gets no tabs; level 2 after 1.5 s starts with 1500: and two tabs.
  std::string line = std::to_string(ms) + ":" + std::string(level > 0 ? level : 0, '\t');
  line.append(utf8);
  line += '\n';
  std::string bytes;
  // Twice the size is enough: a sequence of one to three UTF-8 bytes becomes two bytes, one of
  // four becomes four.
  bytes.reserve(line.size() * 2);
  AppendUtf16(bytes, line);
  WriteAll(bytes);
}

void Close() {
  if (log_fd >= 0) ::close(log_fd);
  log_fd = -1;
}

}  // namespace platform::log
