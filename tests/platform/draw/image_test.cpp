// Picture files: good ones decode exactly, bad ones fail fast with a reason.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <utility>
#include <vector>

#include "platform/draw/image.h"
#include "tests/support.h"

namespace {

using platform::Image;
namespace image = platform::image;

// A BMP of w x h at bpp bits a pixel with its header written by hand: the palette's
// colours (0xRRGGBB) and then rows, bottom-up, each padded to 4 bytes.
std::string Bmp(int w, int h, int bpp, const std::vector<std::uint32_t>& palette,
                const std::string& rows) {
  const std::uint32_t offset = 54 + 4 * static_cast<std::uint32_t>(palette.size());
  std::string b = "BM";
  auto put32 = [&](std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<char>(v >> (8 * i)));
  };
  auto put16 = [&](std::uint16_t v) {
    b.push_back(static_cast<char>(v));
    b.push_back(static_cast<char>(v >> 8));
  };
  put32(offset + static_cast<std::uint32_t>(rows.size()));
  put32(0);
  put32(offset);
  put32(40);
  put32(w);
  put32(h);
  put16(1);
  put16(static_cast<std::uint16_t>(bpp));
  for (int i = 0; i < 4; ++i) put32(0);
  put32(static_cast<std::uint32_t>(palette.size()));  // colours used
  put32(0);
  for (std::uint32_t rgb : palette) put32(rgb);  // blue, green, red, 0
  return b + rows;
}

std::string Bmp24(int w, int h) {
  const int row = (w * 3 + 3) / 4 * 4;
  return Bmp(w, h, 24, {}, std::string(static_cast<size_t>(row) * h, '\x40'));  // (64, 64, 64)
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

bool Load(const std::string& path, Image& out, std::string& reason) {
  std::vector<std::uint8_t> buffer;
  return image::LoadFile(path.c_str(), buffer, out, reason);
}

// Every pixel of a picture as 0xAARRGGBB, row after row, however it is kept.
std::vector<std::uint32_t> Argb(const Image& img) {
  std::vector<std::uint32_t> all;
  for (int y = 0; y < img.height; ++y)
    for (int x = 0; x < img.width; ++x) all.push_back(img.At(x, y));
  return all;
}

// A picture kept as its decoder's own bytes (R, G, B, or R, G, B, A) is drawn exactly as
// the same pixels in 0xAARRGGBB: transparent black, alpha, opaque copies, and clipped.
TEST(Picture, KeptAsDecodedItDrawsAsItsPixelsWould) {
  zt::ScratchFolder dir;
  std::vector<std::uint8_t> rgba;
  for (int i = 0; i < 7 * 5; ++i) {
    const auto v = static_cast<std::uint8_t>(i * 37);
    // Every seventh pixel exactly black and opaque; alpha runs through 0, partial, 255.
    rgba.insert(rgba.end(), {i % 7 == 0 ? std::uint8_t{0} : v, static_cast<std::uint8_t>(v ^ 0x5A),
                             static_cast<std::uint8_t>(i % 7 == 0 ? 0 : 255 - v),
                             static_cast<std::uint8_t>(i % 3 == 0   ? 255
                                                       : i % 3 == 1 ? 0
                                                                    : v)});
  }
  struct Case {
    const char* name;
    std::string file;
    Image::Layout layout;
  } cases[] = {
      {"PNG without alpha", zt::EncodePng(7, 5, rgba, false), Image::Layout::Rgb},
      {"PNG with alpha", zt::EncodePng(7, 5, rgba, true), Image::Layout::Rgba},
      {"JPEG", ReadFile(std::string(ZEMBROW_TEST_DATA) + "/red8x8.jpg"), Image::Layout::Rgb},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    dir.Write("title2.png", c.file);
    Image kept;
    std::string reason;
    ASSERT_TRUE(Load("title2.png", kept, reason)) << reason;
    EXPECT_EQ(kept.layout, c.layout);
    EXPECT_TRUE(kept.argb.empty());
    const std::vector<std::uint32_t> all = Argb(kept);
    Image copy;
    copy.width = kept.width;
    copy.height = kept.height;
    copy.has_alpha = kept.has_alpha;
    copy.argb.assign(all.begin(), all.end());
    for (const bool transparent : {true, false}) {
      for (const auto& [x, y] : {std::pair{0, 0}, std::pair{-3, -2}, std::pair{636, 477}}) {
        platform::Surface a(640, 480), b(640, 480);
        a.FillBox(0, 0, 640, 480, 0x336699);
        b.FillBox(0, 0, 640, 480, 0x336699);
        EXPECT_EQ(a.Blit(x, y, kept, transparent), b.Blit(x, y, copy, transparent));
        EXPECT_TRUE(a.pixels() == b.pixels())
            << "at " << x << "," << y << " transparent " << transparent;
      }
    }
  }
}

TEST(Picture, PngWithAndWithoutAlphaDecodesExactly) {
  zt::ScratchFolder dir;
  // Pixels: opaque red, half-transparent green, fully transparent blue, opaque black.
  const std::vector<std::uint8_t> rgba = {255, 0, 0,   255, 0, 255, 0, 128,
                                          0,   0, 255, 0,   0, 0,   0, 255};
  dir.Write("a.png", zt::EncodePng(2, 2, rgba, true));
  dir.Write("b.png", zt::EncodePng(2, 2, rgba, false));
  Image img;
  std::string reason;
  ASSERT_TRUE(Load("a.png", img, reason)) << reason;
  EXPECT_TRUE(img.has_alpha);
  EXPECT_EQ(Argb(img),
            (std::vector<std::uint32_t>{0xFFFF0000, 0x8000FF00, 0x000000FF, 0xFF000000}));
  ASSERT_TRUE(Load("b.png", img, reason)) << reason;
  EXPECT_FALSE(img.has_alpha);
  EXPECT_EQ(img.width, 2);
  EXPECT_EQ(img.At(0, 0) & 0xFFFFFF, 0xFF0000u);
  EXPECT_EQ(img.At(1, 1) & 0xFFFFFF, 0u);
}

// A picture dated after January 2038 is read like any other: stat() on a 32-bit time_t
// would refuse it ("Value too large for defined data type").
TEST(Picture, APictureDatedPast2038IsRead) {
  zt::ScratchFolder dir;
  dir.Write("title2.png", zt::EncodePng(1, 1, {1, 2, 3, 255}, false));
  ASSERT_TRUE(zt::DateFile("title2.png", zt::k2040));
  Image img;
  std::string reason;
  ASSERT_TRUE(Load("title2.png", img, reason)) << reason;
  EXPECT_EQ(img.At(0, 0) & 0xFFFFFF, 0x010203u);
}

// A PNG whose transparency names one colour decodes with a colour key: that colour is
// transparent, so the picture is not kept as its opaque R, G, B bytes.
TEST(Picture, AColourKeyedPictureKeepsItsKeyTransparent) {
  zt::ScratchFolder dir;
  // 2 x 1, RGB: the key (10, 20, 30), then (200, 100, 50).
  dir.Write("title2.png", ReadFile(std::string(ZEMBROW_TEST_DATA) + "/keyed.png"));
  Image img;
  std::string reason;
  ASSERT_TRUE(Load("title2.png", img, reason)) << reason;
  EXPECT_TRUE(img.has_alpha);
  EXPECT_EQ(img.At(0, 0) >> 24, 0u);
  EXPECT_EQ(img.At(1, 0), 0xFFC86432u);
}

// A picture of palette indices is drawn in the palette's colours: its pixels are resolved
// through the palette before they are taken as 0xAARRGGBB.
TEST(Picture, APalettedPictureIsDrawnInItsColours) {
  zt::ScratchFolder dir;
  // 2 x 2, top row red then blue, bottom row blue then red; rows stored bottom-up.
  dir.Write("paletted.bmp", Bmp(2, 2, 8, {0xFF0000, 0x0000FF}, std::string("\1\0\0\0\0\1\0\0", 8)));
  Image img;
  std::string reason;
  ASSERT_TRUE(Load("paletted.bmp", img, reason)) << reason;
  ASSERT_EQ(Argb(img).size(), 4u);
  std::vector<std::uint32_t> rgb;
  for (std::uint32_t p : Argb(img)) rgb.push_back(p & 0xFFFFFF);
  EXPECT_EQ(rgb, (std::vector<std::uint32_t>{0xFF0000, 0x0000FF, 0x0000FF, 0xFF0000}));
  // The same picture with its rows stored top-down, as a negative height says.
  dir.Write("top-down.bmp",
            Bmp(2, -2, 8, {0xFF0000, 0x0000FF}, std::string("\0\1\0\0\1\0\0\0", 8)));
  ASSERT_TRUE(Load("top-down.bmp", img, reason)) << reason;
  rgb.clear();
  for (std::uint32_t p : Argb(img)) rgb.push_back(p & 0xFFFFFF);
  EXPECT_EQ(rgb, (std::vector<std::uint32_t>{0xFF0000, 0x0000FF, 0x0000FF, 0xFF0000}));
}

// Bytes equal to those last decoded are not decoded again: the picture is kept as it is
// (a mark put in it stays), until the file holds other bytes.
TEST(Picture, TheSameBytesAreNotDecodedAgain) {
  zt::ScratchFolder dir;
  const std::vector<std::uint8_t> red = {255, 0, 0, 255}, blue = {0, 0, 255, 255};
  dir.Write("title.png", zt::EncodePng(1, 1, red, false));
  std::vector<std::uint8_t> buffer, decoded;
  Image img;
  std::string reason;
  ASSERT_TRUE(image::LoadFile("title.png", buffer, img, reason, &decoded)) << reason;
  EXPECT_EQ(img.At(0, 0) & 0xFFFFFF, 0xFF0000u);
  ASSERT_EQ(img.layout, Image::Layout::Rgb);  // kept as decoded: bytes R, G, B
  img.bytes[1] = 0x56;
  ASSERT_TRUE(image::LoadFile("title.png", buffer, img, reason, &decoded)) << reason;
  EXPECT_EQ(img.At(0, 0), 0xFFFF5600u) << "decoded again";
  dir.Write("title.png", zt::EncodePng(1, 1, blue, false));
  ASSERT_TRUE(image::LoadFile("title.png", buffer, img, reason, &decoded)) << reason;
  EXPECT_EQ(img.At(0, 0) & 0xFFFFFF, 0x0000FFu);
}

TEST(Picture, FormatIsRecognisedByContentNotName) {
  zt::ScratchFolder dir;
  dir.Write("jpeg.png", ReadFile(std::string(ZEMBROW_TEST_DATA) + "/red8x8.jpg"));
  dir.Write("bitmap.png", Bmp24(3, 2));
  Image img;
  std::string reason;
  ASSERT_TRUE(Load("jpeg.png", img, reason)) << reason;
  EXPECT_EQ(img.width, 8);
  EXPECT_FALSE(img.has_alpha);
  const std::uint32_t p = img.At(3, 3);  // lossy: close to (200, 30, 50)
  EXPECT_NEAR(static_cast<int>((p >> 16) & 0xFF), 200, 6);
  EXPECT_NEAR(static_cast<int>((p >> 8) & 0xFF), 30, 6);
  ASSERT_TRUE(Load("bitmap.png", img, reason)) << reason;
  EXPECT_EQ(img.height, 2);
  EXPECT_EQ(img.At(2, 1) & 0xFFFFFF, 0x404040u);
  // WebP and QOI, from the fuzzer's corpus, under the title's name too.
  const std::string corpus = std::string(ZEMBROW_FUZZ_REGRESSIONS) + "/../corpus/";
  dir.Write("webp.png", ReadFile(corpus + "webp_lossless_4x3.webp"));
  dir.Write("qoi.png", ReadFile(corpus + "qoi_rgba_2x2.qoi"));
  ASSERT_TRUE(Load("webp.png", img, reason)) << reason;
  EXPECT_EQ(img.width * 10 + img.height, 43);
  ASSERT_TRUE(Load("qoi.png", img, reason)) << reason;
  EXPECT_EQ(img.width * 10 + img.height, 22);
}

std::string WithSize(std::string png, std::uint32_t w, std::uint32_t h) {
  for (int i = 0; i < 4; ++i) {
    png[16 + i] = static_cast<char>(w >> (24 - 8 * i));
    png[20 + i] = static_cast<char>(h >> (24 - 8 * i));
  }
  return png;  // the header CRC is now wrong, but the size check comes first
}

TEST(Picture, BadFilesFailFastWithAReason) {
  zt::ScratchFolder dir;
  const std::string good = zt::EncodePng(4, 4, std::vector<std::uint8_t>(64, 200), false);
  std::string bad_crc = good;
  bad_crc[good.size() - 20] ^= 0x55;  // inside the pixel data chunk
  struct Case {
    const char* name;
    std::string bytes;
    const char* reason_has;
  } cases[] = {
      {"empty", "", "empty"},
      {"truncated header", good.substr(0, 20), "truncated"},
      {"truncated data", good.substr(0, good.size() - 30), "decoded"},
      {"damaged data", bad_crc, "decoded"},
      {"text", "hello, this is not a picture\n", "supported format"},
      {"huge png 20000x20000", WithSize(good.substr(0, 33), 20000, 20000), "claims"},
      {"64 Mpixel png 8192x8192", WithSize(good, 8192, 8192), "claims"},
      {"png 8193 pixels wide", WithSize(good, 8193, 1), "claims"},
      {"zero-width png", WithSize(good, 0, 4), "no size"},
      {"huge bmp", Bmp24(1, 1).replace(18, 4, std::string("\xFF\xFF\x00\x00", 4)), "claims"},
      {"gif", "GIF89a\x01\x00\x01\x00\x00\x00\x00;", "supported format"},
  };
  for (const Case& c : cases) {
    dir.Write("title2.png", c.bytes);
    Image img;
    std::string reason;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(Load("title2.png", img, reason)) << c.name;
    const auto spent = std::chrono::steady_clock::now() - start;
    EXPECT_NE(reason.find(c.reason_has), std::string::npos) << c.name << ": " << reason;
    // A generous bound, only to catch a decoder let loose on a huge claimed size.
    EXPECT_LT(spent, std::chrono::seconds(2)) << c.name;
  }
  // A file over 64 MiB is refused by its size, unread: a good PNG with a sparse tail.
  dir.Write("title2.png", good);
  std::filesystem::resize_file("title2.png", 64ull * 1024 * 1024 + 1);
  Image img;
  std::string reason;
  EXPECT_FALSE(Load("title2.png", img, reason));
  EXPECT_NE(reason.find("larger than 64 MiB"), std::string::npos) << reason;
}

// Files the fuzzer found to crash, hang or balloon the decoder: each is refused quickly.
TEST(Picture, FuzzerFindingsAreRefused) {
  int seen = 0;
  for (const auto& entry : std::filesystem::directory_iterator(ZEMBROW_FUZZ_REGRESSIONS)) {
    ++seen;
    Image img;
    std::string reason;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(Load(entry.path().string(), img, reason)) << entry.path();
    EXPECT_FALSE(reason.empty()) << entry.path();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2)) << entry.path();
  }
  EXPECT_GT(seen, 0);
}

TEST(Picture, NonRegularFilesAreRefusedWithoutBlocking) {
  zt::ScratchFolder dir;
  ASSERT_EQ(mkdir("folder.png", 0755), 0);
  ASSERT_EQ(mkfifo("fifo.png", 0644), 0);  // opening it for reading would wait for a writer
  Image img;
  std::string reason;
  EXPECT_FALSE(Load("missing.png", img, reason));
  EXPECT_EQ(reason, "the file does not exist");
  EXPECT_FALSE(Load("folder.png", img, reason));
  EXPECT_NE(reason.find("folder"), std::string::npos) << reason;
  EXPECT_FALSE(Load("fifo.png", img, reason));
  EXPECT_NE(reason.find("not a regular file"), std::string::npos) << reason;
  EXPECT_FALSE(Load("/dev/zero", img, reason));
  std::filesystem::create_symlink("/dev/null", "device-link.png");
  EXPECT_FALSE(Load("device-link.png", img, reason));
  EXPECT_NE(reason.find("not a regular file"), std::string::npos) << reason;
  if (geteuid() != 0) {  // root reads anything
    dir.Write("locked.png", zt::EncodePng(1, 1, {1, 2, 3, 255}, false));
    ASSERT_EQ(chmod("locked.png", 0), 0);
    EXPECT_FALSE(Load("locked.png", img, reason));
    EXPECT_NE(reason.find("denied"), std::string::npos) << reason;
  }
}

// Watches the file reading's calls: which paths it opens, and a change made to the
// folder between its look at a file and its open.
class FileCallsSpy {
 public:
  FileCallsSpy() : previous_(image::SetFileCallsForTest({Look, Open})) { spy_ = this; }
  ~FileCallsSpy() {
    image::SetFileCallsForTest(previous_);
    spy_ = nullptr;
  }
  std::vector<std::string> opened;
  std::function<void()> between;  // run once, after the next look

 private:
  static int Look(const char* path, struct stat* st) {
    const int result = ::stat(path, st);
    if (auto change = std::exchange(spy_->between, nullptr)) change();
    return result;
  }
  static int Open(const char* path, int flags) {
    spy_->opened.push_back(path);
    return ::open(path, flags, 0);
  }
  static inline FileCallsSpy* spy_ = nullptr;
  image::FileCalls previous_;
};

// Opening a FIFO or a device has effects of its own (a writer waiting on the FIFO gets
// through, a tape rewinds): refusing it after opening is too late. Only the regular file
// is ever opened.
TEST(Picture, OnlyARegularFileIsEverOpened) {
  zt::ScratchFolder dir;
  ASSERT_EQ(mkfifo("fifo.png", 0644), 0);
  ASSERT_EQ(mkdir("folder.png", 0755), 0);
  std::filesystem::create_symlink("/dev/null", "device-link.png");
  dir.Write("title2.png", zt::EncodePng(1, 1, {1, 2, 3, 255}, false));
  FileCallsSpy spy;
  Image img;
  std::string reason;
  for (const char* path : {"fifo.png", "folder.png", "device-link.png", "/dev/zero"})
    EXPECT_FALSE(Load(path, img, reason)) << path;
  EXPECT_TRUE(Load("title2.png", img, reason)) << reason;
  EXPECT_EQ(spy.opened, std::vector<std::string>{"title2.png"});
}

// Whatever takes the name between the look and the open is not read: another picture, or
// a FIFO. The next look sees the new file for what it is.
TEST(Picture, AFileSwappedBetweenTheLookAndTheOpenIsRefused) {
  const std::string first = zt::EncodePng(1, 1, {1, 2, 3, 255}, false);
  const std::string second = zt::EncodePng(1, 1, {4, 5, 6, 255}, false);
  struct Case {
    const char* name;
    std::function<void()> swap;
    bool loads_next;
  } cases[] = {
      {"another picture", [] { std::rename("second.png", "title2.png"); }, true},
      {"a FIFO",
       [] {
         std::remove("title2.png");
         mkfifo("title2.png", 0644);
       },
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    zt::ScratchFolder dir;
    dir.Write("title2.png", first);
    dir.Write("second.png", second);
    FileCallsSpy spy;
    spy.between = c.swap;
    Image img;
    std::string reason;
    EXPECT_FALSE(Load("title2.png", img, reason));
    EXPECT_EQ(reason, "the file was replaced while it was being opened");
    EXPECT_EQ(Load("title2.png", img, reason), c.loads_next) << reason;
    if (c.loads_next) {
      EXPECT_EQ(img.At(0, 0) & 0xFFFFFF, 0x040506u);
    }
  }
}

}  // namespace
