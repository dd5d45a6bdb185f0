// Picture files: every check that can be made before the decoder runs is made here, so
// a hostile or broken file costs a bounded amount of time and memory.
#include "platform/draw/image.h"

#include <SDL.h>
#include <SDL_image.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <utility>

namespace platform::image {

namespace {

std::uint32_t Be32(const std::uint8_t* p) {
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) |
         p[3];
}
std::uint32_t Be16(const std::uint8_t* p) {
  return (std::uint32_t{p[0]} << 8) | p[1];
}
std::uint32_t Le16(const std::uint8_t* p) {
  return std::uint32_t{p[0]} | (std::uint32_t{p[1]} << 8);
}
std::uint32_t Le24(const std::uint8_t* p) {
  return Le16(p) | (std::uint32_t{p[2]} << 16);
}
std::uint32_t Le32(const std::uint8_t* p) {
  return Le24(p) | (std::uint32_t{p[3]} << 24);
}

bool Starts(const std::uint8_t* data, std::size_t size, const char* magic, std::size_t n) {
  return size >= n && std::memcmp(data, magic, n) == 0;
}

bool JpegSize(const std::uint8_t* d, std::size_t size, Header& h) {
  std::size_t i = 2;
  while (i + 4 <= size) {
    if (d[i] != 0xFF) return false;
    while (i < size && d[i] == 0xFF) ++i;  // fill bytes
    if (i >= size) return false;
    const std::uint8_t marker = d[i++];
    if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) continue;  // no length
    if (marker == 0xD9 || marker == 0xDA) return false;  // end or scan before any frame
    if (i + 2 > size) return false;
    const std::uint32_t len = Be16(d + i);
    if (len < 2) return false;
    const bool frame =
        marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
    if (frame) {
      if (i + 7 > size) return false;
      h.height = Be16(d + i + 3);
      h.width = Be16(d + i + 5);
      return true;
    }
    i += len;
  }
  return false;
}

bool WebpSize(const std::uint8_t* d, std::size_t size, Header& h) {
  if (size < 30) return false;
  if (std::memcmp(d + 12, "VP8X", 4) == 0) {
    h.width = Le24(d + 24) + 1LL;
    h.height = Le24(d + 27) + 1LL;
    return true;
  }
  if (std::memcmp(d + 12, "VP8L", 4) == 0) {
    if (d[20] != 0x2F) return false;
    const std::uint32_t bits = Le32(d + 21);
    h.width = (bits & 0x3FFF) + 1LL;
    h.height = ((bits >> 14) & 0x3FFF) + 1LL;
    return true;
  }
  if (std::memcmp(d + 12, "VP8 ", 4) == 0) {
    if (d[23] != 0x9D || d[24] != 0x01 || d[25] != 0x2A) return false;
    h.width = Le16(d + 26) & 0x3FFF;
    h.height = Le16(d + 28) & 0x3FFF;
    return true;
  }
  return false;
}

// SDL_image feeds libpng without checking for short reads, so a chunk that runs past the
// end of the data is read from stale buffers, and an ancillary one (whose bad CRC is only
// a warning) can then repeat for ever. Every chunk up to IEND must lie inside the data.
bool PngChunksComplete(const std::uint8_t* d, std::size_t size) {
  std::size_t i = 8;
  while (size - i >= 12) {
    const std::uint32_t length = Be32(d + i);
    if (length > size - i - 12) return false;
    const bool end = std::memcmp(d + i + 4, "IEND", 4) == 0;
    i += 12 + std::size_t{length};
    if (end) return true;
  }
  return false;
}

}  // namespace

bool ReadHeader(const std::uint8_t* d, std::size_t size, Header& h, std::string& reason) {
  h = Header{};
  bool sized = false;
  if (Starts(d, size, "\x89PNG\r\n\x1A\n", 8)) {
    h.format = Format::Png;
    if (size >= 24 && std::memcmp(d + 12, "IHDR", 4) == 0) {
      h.width = Be32(d + 16);
      h.height = Be32(d + 20);
      sized = true;
    }
  } else if (Starts(d, size, "\xFF\xD8\xFF", 3)) {
    h.format = Format::Jpeg;
    sized = JpegSize(d, size, h);
  } else if (Starts(d, size, "BM", 2)) {
    h.format = Format::Bmp;
    if (size >= 26) {
      const std::uint32_t dib = Le32(d + 14);
      if (dib == 12) {
        h.width = Le16(d + 18);
        h.height = Le16(d + 20);
      } else {
        h.width = static_cast<std::int32_t>(Le32(d + 18));
        h.height = static_cast<std::int32_t>(Le32(d + 22));
        if (h.height < 0) h.height = -h.height;  // top-down rows
      }
      sized = true;
    }
  } else if (Starts(d, size, "RIFF", 4) && size >= 12 && std::memcmp(d + 8, "WEBP", 4) == 0) {
    h.format = Format::Webp;
    sized = WebpSize(d, size, h);
  } else if (Starts(d, size, "qoif", 4)) {
    h.format = Format::Qoi;
    if (size >= 14) {
      h.width = Be32(d + 4);
      h.height = Be32(d + 8);
      sized = true;
    }
  } else {
    reason = size == 0 ? "the file is empty"
                       : "not a picture in a supported format (PNG, JPEG, BMP, WebP, QOI)";
    return false;
  }
  if (!sized) {
    reason = "the picture's header is truncated or damaged";
    return false;
  }
  if (h.width <= 0 || h.height <= 0) {
    reason = "the picture claims no size";
    return false;
  }
  if (h.width > kMaxSide || h.height > kMaxSide || h.width * h.height > kMaxPixels) {
    reason = "the picture claims " + std::to_string(h.width) + "x" + std::to_string(h.height) +
             " pixels, more than the " + std::to_string(kMaxSide) + " a side and " +
             std::to_string(kMaxPixels) + " in all this game accepts";
    return false;
  }
  return true;
}

void Init() {
  IMG_Init(IMG_INIT_JPG | IMG_INIT_PNG | IMG_INIT_WEBP);
}

void Quit() {
  IMG_Quit();
}

namespace {

// What is refused before any decoder runs: a file too large, a header refused, a PNG
// whose chunks run past the end.
bool Decodable(const std::uint8_t* data, std::size_t size, Header& h, std::string& reason) {
  if (size > kMaxFileBytes) {
    reason = "the picture is larger than " + std::to_string(kMaxFileBytes / (1024 * 1024)) + " MiB";
    return false;
  }
  if (!ReadHeader(data, size, h, reason)) return false;
  if (h.format == Format::Png && !PngChunksComplete(data, size)) {
    reason = "the picture cannot be decoded: it is truncated (a chunk runs past the end)";
    return false;
  }
  return true;
}

// Decodes with the decoder the content names, never chosen again by SDL_image; null with
// a reason when it fails.
SDL_Surface* DecodeAs(Format format, const std::uint8_t* data, std::size_t size,
                      std::string& reason) {
  SDL_RWops* rw = SDL_RWFromConstMem(data, static_cast<int>(size));
  if (rw == nullptr) {
    reason = SDL_GetError();
    return nullptr;
  }
  SDL_Surface* s = nullptr;
  switch (format) {
    case Format::Png:
      s = IMG_LoadPNG_RW(rw);
      break;
    case Format::Jpeg:
      s = IMG_LoadJPG_RW(rw);
      break;
    case Format::Bmp:
      s = IMG_LoadBMP_RW(rw);
      break;
    case Format::Webp:
      s = IMG_LoadWEBP_RW(rw);
      break;
    case Format::Qoi:
      s = IMG_LoadQOI_RW(rw);
      break;
    case Format::Unknown:
      break;
  }
  SDL_RWclose(rw);
  if (s == nullptr) {
    const char* why = SDL_GetError();
    reason = std::string("the picture cannot be decoded: ") + (why && *why ? why : "unknown error");
  }
  return s;
}

// Whether any pixel may be less than opaque: an alpha channel, a colour key, or a palette
// colour that is not opaque.
bool MayBeTransparent(SDL_Surface* s) {
  bool alpha = SDL_ISPIXELFORMAT_ALPHA(s->format->format) || SDL_HasColorKey(s);
  if (SDL_ISPIXELFORMAT_INDEXED(s->format->format)) {
    const SDL_Palette* pal = s->format->palette;
    for (int i = 0; pal != nullptr && i < pal->ncolors && !alpha; ++i)
      alpha = pal->colors[i].a != 255;
  }
  return alpha;
}

// The decoded pixels as 0xAARRGGBB, row after row, into argb (sized for them); a palette
// or a colour key is resolved into alpha first.
bool ConvertToArgb(SDL_Surface* s, Pixels& argb) {
  const bool resolve = SDL_ISPIXELFORMAT_INDEXED(s->format->format) || SDL_HasColorKey(s);
  SDL_Surface* resolved =
      resolve ? SDL_ConvertSurfaceFormat(s, SDL_PIXELFORMAT_ARGB8888, 0) : nullptr;
  const SDL_Surface* from = resolve ? resolved : s;
  const bool ok =
      from != nullptr &&
      SDL_ConvertPixels(from->w, from->h, from->format->format, from->pixels, from->pitch,
                        SDL_PIXELFORMAT_ARGB8888, argb.data(), from->w * 4) == 0;
  SDL_FreeSurface(resolved);
  return ok;
}

}  // namespace

bool Decode(const std::uint8_t* data, std::size_t size, Image& out, std::string& reason) {
  Header h;
  if (!Decodable(data, size, h, reason)) return false;
  SDL_Surface* s = DecodeAs(h.format, data, size, reason);
  if (s == nullptr) return false;
  if (static_cast<long long>(s->w) * s->h > kMaxPixels) {
    SDL_FreeSurface(s);  // a decoder that went past the header's size is not trusted
    reason = "the decoded picture is larger than its header claimed";
    return false;
  }
  out.width = s->w;
  out.height = s->h;
  out.has_alpha = MayBeTransparent(s);
  // Pixels in bytes R, G, B or R, G, B, A (what PNG, JPEG and WebP decode to) are kept as
  // the decoder gave them; a copy of them in 0xAARRGGBB would double the picture.
  const Uint32 format = s->format->format;
  if (!SDL_HasColorKey(s) &&
      (format == SDL_PIXELFORMAT_RGB24 || format == SDL_PIXELFORMAT_RGBA32)) {
    out.argb.clear();
    out.argb.shrink_to_fit();
    out.layout = format == SDL_PIXELFORMAT_RGB24 ? Image::Layout::Rgb : Image::Layout::Rgba;
    out.bytes = static_cast<std::uint8_t*>(s->pixels);
    out.pitch = s->pitch;
    out.owner =
        std::shared_ptr<void>(s, [](void* p) { SDL_FreeSurface(static_cast<SDL_Surface*>(p)); });
    return true;
  }
  out.layout = Image::Layout::Argb;
  out.bytes = nullptr;
  out.pitch = 0;
  out.owner.reset();
  out.argb.resize(static_cast<size_t>(s->w) * s->h);
  const bool ok = ConvertToArgb(s, out.argb);
  SDL_FreeSurface(s);
  if (!ok) reason = std::string("the picture's pixels cannot be converted: ") + SDL_GetError();
  return ok;
}

namespace {

int Look(const char* path, struct stat* st) {
  return ::stat(path, st);
}
int Open(const char* path, int flags) {
  return ::open(path, flags);
}
FileCalls file_calls = {Look, Open};

// The whole of a regular file into buffer; false with a reason otherwise.
bool ReadRegularFile(const char* path, std::vector<std::uint8_t>& buffer, std::string& reason) {
  // Only a regular file is ever opened: opening a device or a FIFO can have effects of
  // its own (a tape rewinds, a writer waiting on the FIFO is let through), and the path is
  // read many times a second. The path is looked at first (through a link: an installed
  // game links its title picture), then the descriptor is checked to be that same file,
  // in case something else took the name in between. O_NONBLOCK and O_NOCTTY still guard
  // that moment.
  struct stat named {};
  if (file_calls.look(path, &named) != 0) {
    reason = errno == ENOENT ? "the file does not exist" : std::strerror(errno);
    return false;
  }
  if (!S_ISREG(named.st_mode)) {
    reason = S_ISDIR(named.st_mode) ? "it is a folder, not a file" : "it is not a regular file";
    return false;
  }
  const int fd = file_calls.open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    reason = errno == ENOENT ? "the file does not exist" : std::strerror(errno);
    return false;
  }
  struct stat st {};
  bool ok = ::fstat(fd, &st) == 0;
  if (!ok) {
    reason = std::strerror(errno);
  } else if (!S_ISREG(st.st_mode) || st.st_dev != named.st_dev || st.st_ino != named.st_ino) {
    reason = "the file was replaced while it was being opened";
    ok = false;
  } else if (static_cast<unsigned long long>(st.st_size) > kMaxFileBytes) {
    reason = "the file is larger than " + std::to_string(kMaxFileBytes / (1024 * 1024)) + " MiB";
    ok = false;
  }
  if (ok) {
    // Read what is there now; a file that shrinks or grows meanwhile is read as found.
    buffer.resize(static_cast<size_t>(st.st_size));
    size_t got = 0;
    while (got < buffer.size()) {
      const ssize_t n = ::read(fd, buffer.data() + got, buffer.size() - got);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        reason = std::strerror(errno);
        ok = false;
        break;
      }
      if (n == 0) break;
      got += static_cast<size_t>(n);
    }
    buffer.resize(got);
  }
  ::close(fd);
  return ok;
}

}  // namespace

FileCalls SetFileCallsForTest(FileCalls calls) {
  return std::exchange(file_calls, calls);
}

bool LoadFile(const char* path, std::vector<std::uint8_t>& buffer, Image& out, std::string& reason,
              std::vector<std::uint8_t>* decoded) {
  const bool ok = ReadRegularFile(path, buffer, reason);
  if (decoded == nullptr) return ok && Decode(buffer.data(), buffer.size(), out, reason);
  // Compared exactly: the bytes are at hand anyway, and equal bytes decode to equal pixels.
  if (ok && !decoded->empty() && *decoded == buffer) return true;
  decoded->clear();
  if (!ok || !Decode(buffer.data(), buffer.size(), out, reason)) return false;
  decoded->swap(buffer);
  return true;
}

}  // namespace platform::image
