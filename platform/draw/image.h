// Picture files: read with bounds, recognised by content, decoded by SDL_image.
#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/draw/surface.h"

namespace platform::image {

// Refused before decoding: more than this many pixels on a side or in all, or a file
// larger than kMaxFileBytes. A 640x480 title needs far less.
inline constexpr int kMaxSide = 8192;
inline constexpr long long kMaxPixels = 16LL * 1024 * 1024;
inline constexpr std::size_t kMaxFileBytes = 64u * 1024 * 1024;

// GIF is left out on purpose: when a frame fails to decode, SDL_image goes on to later
// frames at whatever size they claim, which no header check can bound in advance.
enum class Format { Unknown, Png, Jpeg, Bmp, Webp, Qoi };

struct Header {
  Format format = Format::Unknown;
  long long width = 0;
  long long height = 0;
};

// Reads the format and the dimensions the file claims, without decoding. false with a
// reason when the bytes are no supported picture or claim no sane size.
bool ReadHeader(const std::uint8_t* data, std::size_t size, Header& header, std::string& reason);

// Readies the decoders; called once at start so that the first picture does not pay for
// it. Quit undoes it.
void Init();
void Quit();

// Decodes a whole file image held in memory. false with a reason when the header is
// refused or the decoder fails; out is then unspecified.
bool Decode(const std::uint8_t* data, std::size_t size, Image& out, std::string& reason);

// Reads a regular file (never blocks on a FIFO or device) into buffer, reusing its
// storage, and decodes it into out. With decoded: it holds the bytes out was last decoded
// from (empty at first); when the file's bytes equal them, out is kept as it is instead
// of decoding again. After a decode it holds the new bytes (buffer then holds old ones),
// and it is emptied by any failure.
bool LoadFile(const char* path, std::vector<std::uint8_t>& buffer, Image& out, std::string& reason,
              std::vector<std::uint8_t>* decoded = nullptr);

// The two calls the file reading makes, in this order: looking at the named file, then
// opening it. The real stat(2) and open(2) unless a test puts its own in, to see what is
// opened or to change the file between the look and the open. Returns the calls before.
struct FileCalls {
  int (*look)(const char* path, struct stat* st);
  int (*open)(const char* path, int flags);
};
FileCalls SetFileCallsForTest(FileCalls calls);

}  // namespace platform::image
