// Shared test helpers.
#include "tests/support.h"

#include <fcntl.h>
#include <sched.h>
#include <stdlib.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <utility>

#include "app/game.h"
#include "match/board.h"
#include "tests/oracle.h"

namespace zt {

namespace {

// Bitwise CRC-32 in reflected form, low bit first, as PNG chunks require. Empty input gives 0,
// since the all-ones start value is inverted again on return.
std::uint32_t Crc32(const std::string& bytes) {
  std::uint32_t crc = 0xFFFFFFFFu;
  for (unsigned char c : bytes) {
    crc ^= c;
    // 0u - (crc & 1u) is all ones when the low bit is set and zero otherwise, so the polynomial is
    // applied without a branch.
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

void PutBe32(std::string& out, std::uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<char>(v >> shift));
}

// The length counts only the data, while the CRC covers type and data but not the length. An empty
// chunk such as IEND still carries its four type bytes and a CRC. type must point to at least four
// characters.
void Chunk(std::string& png, const char* type, const std::string& data) {
  PutBe32(png, static_cast<std::uint32_t>(data.size()));
  const std::string body = std::string(type, 4) + data;
  png += body;
  PutBe32(png, Crc32(body));
}

void WritePpm(const std::string& path, const platform::Surface& s) {
  std::ofstream out(path, std::ios::binary);
  out << "P6\n" << s.width() << " " << s.height() << "\n255\n";
  // Pixels hold red in bits 16 to 23, green in 8 to 15 and blue in 0 to 7; each cast keeps just
  // the low byte.
  for (platform::Pixel p : s.pixels()) {
    out.put(static_cast<char>(p >> 16)).put(static_cast<char>(p >> 8)).put(static_cast<char>(p));
  }
}

}  // namespace

bool OwnMountNamespace(std::string& why) {
  // The ids are read before unshare because inside a new user namespace they show as the overflow
  // id until the maps are written.
  const uid_t uid = getuid();
  const gid_t gid = getgid();
  // Root can create a mount namespace directly; another user needs a user namespace with it to
  // gain that right. The kernel refuses CLONE_NEWUSER in a multithreaded process, so call this
  // before starting threads.
  if (unshare(CLONE_NEWNS | (uid == 0 ? 0 : CLONE_NEWUSER)) != 0) {
    why = std::string("no mount namespace: ") + std::strerror(errno);
    return false;
  }
  auto put = [](const char* file, const std::string& text) {
    std::ofstream out(file);
    out << text;
    // The stream buffers its text, so a write the kernel rejects shows up only after the flush.
    return static_cast<bool>(out.flush());
  };
  // Order matters: without privilege the kernel accepts gid_map only after setgroups is denied.
  // Each map line reads inside id, outside id, count, so uid 1000 writes "1000 1000 1" and keeps
  // its number.
  if (uid != 0 &&
      (!put("/proc/self/setgroups", "deny") ||
       !put("/proc/self/uid_map", std::to_string(uid) + " " + std::to_string(uid) + " 1") ||
       !put("/proc/self/gid_map", std::to_string(gid) + " " + std::to_string(gid) + " 1"))) {
    why = "cannot map this user into a user namespace";
    return false;
  }
  // The new namespace starts with copies of the existing mounts, which may still share
  // propagation. Making the whole tree private keeps later mounts from spreading between the
  // namespaces.
  if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
    why = std::string("cannot make the mounts private: ") + std::strerror(errno);
    return false;
  }
  return true;
}

// Changes the working directory of the whole process, so relative paths in a test land in the
// scratch folder until the destructor restores the old one.
ScratchFolder::ScratchFolder() {
  previous_ = std::filesystem::current_path();
  std::string templ = (std::filesystem::temp_directory_path() / "zembrow-test-XXXXXX").string();
  // mkdtemp replaces the X characters in place, so templ holds the real name afterwards.
  if (mkdtemp(templ.data()) == nullptr) ADD_FAILURE() << "mkdtemp failed";
  path_ = templ;
  std::filesystem::current_path(path_);
}

ScratchFolder::~ScratchFolder() {
  std::filesystem::current_path(previous_);
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

void ScratchFolder::Write(const std::string& name, const std::string& bytes) const {
  std::ofstream(path_ + "/" + name, std::ios::binary) << bytes;
}

bool DateFile(const std::string& path, std::int64_t seconds) {
#ifdef SYS_utimensat_time64
  // A 32-bit time_t cannot hold the date: the kernel's 64-bit call takes it as it is.
  if (sizeof(time_t) < 8) {
    const struct { std::int64_t sec, nsec; } times[2] = {{seconds, 0}, {seconds, 0}};
    return ::syscall(SYS_utimensat_time64, AT_FDCWD, path.c_str(), times, 0) == 0;
  }
#endif
  // The first entry is the access time and the second the modification time; both get the same
  // date.
  const timespec times[2] = {{static_cast<time_t>(seconds), 0}, {static_cast<time_t>(seconds), 0}};
  return ::utimensat(AT_FDCWD, path.c_str(), times, 0) == 0;
}

// A file that cannot be opened yields an empty string, the same as an empty file.
std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

std::string LogText(const std::string& bytes) {
  std::string text;
  // Skips the first two bytes, then keeps the first byte of each pair: FF FE 41 00 42 00 becomes
  // "AB". An odd byte at the end is dropped.
  for (size_t i = 2; i + 1 < bytes.size(); i += 2) text += bytes[i];
  return text;
}

// rgba holds four bytes per pixel even when alpha is false; the fourth is then left out of the
// image. It needs at least width * height * 4 bytes.
std::string EncodePng(int width, int height, const std::vector<std::uint8_t>& rgba, bool alpha) {
  std::string raw;
  const int channels = alpha ? 4 : 3;
  for (int y = 0; y < height; ++y) {
    raw.push_back(0);  // no filter
    for (int x = 0; x < width; ++x)
      for (int c = 0; c < channels; ++c)
        raw.push_back(static_cast<char>(rgba[(y * width + x) * 4 + c]));
  }
  // zlib stream of stored blocks.
  std::string z = "\x78\x01";
  // A stored block has a 16-bit length, so 65536 raw bytes become blocks of 65535 and 1. The at ==
  // 0 test lets empty input still produce one final block.
  for (size_t at = 0; at < raw.size() || at == 0;) {
    const size_t n = std::min<size_t>(65535, raw.size() - at);
    const bool last = at + n >= raw.size();
    z.push_back(last ? 1 : 0);
    // The length and its complement are little-endian, unlike the checksum and the PNG fields.
    z.push_back(static_cast<char>(n & 0xFF));
    z.push_back(static_cast<char>(n >> 8));
    z.push_back(static_cast<char>(~n & 0xFF));
    z.push_back(static_cast<char>((~n >> 8) & 0xFF));
    z += raw.substr(at, n);
    at += n;
    if (last) break;
  }
  // Adler-32 over the uncompressed bytes, including the filter byte of each row.
  std::uint32_t a = 1, b = 0;
  for (unsigned char c : raw) {
    a = (a + c) % 65521;
    b = (b + a) % 65521;
  }
  PutBe32(z, (b << 16) | a);
  std::string png = "\x89PNG\r\n\x1A\n";
  std::string ihdr;
  PutBe32(ihdr, static_cast<std::uint32_t>(width));
  PutBe32(ihdr, static_cast<std::uint32_t>(height));
  // Bit depth 8, colour type 6 with alpha or 2 without, then zeros for compression, filter and
  // interlace. The explicit count is needed to get the zero bytes into the string.
  ihdr += std::string("\x08", 1) + (alpha ? "\x06" : "\x02") + std::string(3, '\0');
  Chunk(png, "IHDR", ihdr);
  Chunk(png, "IDAT", z);
  Chunk(png, "IEND", "");
  return png;
}

platform::Surface ExpectedBoard(const oracle::Rows& rows) {
  const std::vector<std::uint32_t> frame = oracle::MatchFrame(rows);
  platform::Surface s(oracle::kWidth, oracle::kHeight);
  // The frame must not have more pixels than the surface, as copy does no bounds check.
  std::copy(frame.begin(), frame.end(), s.pixels().begin());
  return s;
}

::testing::AssertionResult Table::Holds() const {
  if (differing_ == 0) return ::testing::AssertionSuccess();
  auto failure = ::testing::AssertionFailure();
  // Matching rows are listed too, so a failure shows the whole table and any pattern in it.
  failure << differing_ << " of " << rows_.size() << " rows differ in " << what_ << ":\n";
  for (const TableRow& row : rows_)
    failure << (row.same ? "   ok " : " FAIL ") << row.input << "  expected " << row.expected
            << "  actual " << row.actual << "\n";
  return failure;
}

::testing::AssertionResult SameFrame(const platform::Surface& actual,
                                     const platform::Surface& expected, const char* name) {
  long differing = 0;
  platform::Surface diff(actual.width(), actual.height());
  // Pixels are compared by flat index over the size of actual, so both surfaces must have the same
  // dimensions.
  for (size_t i = 0; i < actual.pixels().size(); ++i) {
    if (actual.pixels()[i] != expected.pixels()[i]) {
      ++differing;
      diff.pixels()[i] = 0xFF00FF;
    }
  }
  if (differing == 0) return ::testing::AssertionSuccess();
  // The test's own name goes into the file names, so this must run inside a test; outside one the
  // info pointer is null.
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  const std::string stem =
      (std::filesystem::temp_directory_path() /
       (std::string(info->test_suite_name()) + "." + info->name() + "." + name))
          .string();
  WritePpm(stem + ".actual.ppm", actual);
  WritePpm(stem + ".expected.ppm", expected);
  WritePpm(stem + ".diff.ppm", diff);
  return ::testing::AssertionFailure() << differing << " pixels differ in " << name
                                       << "; images written to " << stem << ".*.ppm\nboard:\n"
                                       << BoardText();
}

Script& Script::Keys(std::vector<int> keys, int n) {
  for (int i = 0; i < n; ++i) {
    platform::scripted::Step s;
    s.keys = keys;
    // The pointer stays where the last positioned step left it, so key steps do not move it.
    s.x = x_;
    s.y = y_;
    steps.push_back(s);
  }
  return *this;
}

Script& Script::Press(int x, int y, int n) {
  x_ = x;
  y_ = y;
  for (int i = 0; i < n; ++i) {
    platform::scripted::Step s;
    s.buttons = 1;
    s.x = x;
    s.y = y;
    steps.push_back(s);
  }
  return *this;
}

// Sets button_taps where Press sets buttons, and adds a single step.
Script& Script::Tap(int x, int y) {
  x_ = x;
  y_ = y;
  platform::scripted::Step s;
  s.button_taps = 1;
  s.x = x;
  s.y = y;
  steps.push_back(s);
  return *this;
}

Script& Script::TapKeys(std::vector<int> keys) {
  platform::scripted::Step s;
  s.key_taps = std::move(keys);
  s.x = x_;
  s.y = y_;
  steps.push_back(s);
  return *this;
}

Script& Script::Click(int x, int y) {
  return Press(x, y).Idle();
}

// Buttons and keys can still be held in these steps, which lets a script give input while active
// is false.
Script& Script::Inactive(int n, int buttons, std::vector<int> keys) {
  for (int i = 0; i < n; ++i) {
    platform::scripted::Step s;
    s.active = false;
    s.buttons = buttons;
    s.keys = keys;
    s.x = x_;
    s.y = y_;
    steps.push_back(s);
  }
  return *this;
}

Script& Script::Close() {
  platform::scripted::Step s;
  s.close = true;
  steps.push_back(s);
  return *this;
}

Script& Script::Raw(platform::scripted::Step step) {
  // The position is read before the step is moved from, and later key steps carry on from it.
  x_ = step.x;
  y_ = step.y;
  steps.push_back(std::move(step));
  return *this;
}

std::string BoardText() {
  std::string out;
  for (int r = 0; r < kRows; ++r) {
    // The low two bits of the cell pick the character, so a cell of 5 prints as B. This reads the
    // live global board, not a captured frame.
    for (int c = 0; c < kColumns; ++c) out += "RBo#"[TheBoard.cells[IndexOf(c, r)] & 3];
    out += '\n';
  }
  return out;
}

int RunScript(const Script& script, platform::scripted::Options options) {
  // The steps must be loaded before the game starts, since RunZembrow takes no script itself.
  platform::scripted::Load(script.steps, options);
  return RunZembrow();
}

std::vector<const platform::scripted::Shot*> Presented() {
  std::vector<const platform::scripted::Shot*> out;
  for (const auto& shot : platform::scripted::Shots())
    if (shot.presented) out.push_back(&shot);
  return out;
}

}  // namespace zt
