// PNG output through SDL_image, which picks RGB or RGBA by the surface's format.
#include "tools/art/png_file.h"

#include <SDL.h>
#include <SDL_image.h>

#include <cstring>

namespace art {

// Copies tightly packed pixels into a temporary SDL surface for SDL_image to encode, and returns
// failures as text rather than throwing.
std::string SavePng(const std::string& path, int width, int height,
                    const std::vector<unsigned char>& bytes, bool with_alpha) {
  const int channels = with_alpha ? 4 : 3;
  // Keeps the row copies below inside the vector: 640x480 RGB needs exactly 921600 bytes.
  if (bytes.size() != static_cast<size_t>(width) * height * channels)
    return "the picture's bytes do not match its size";
  // Both formats fix the byte order in memory, red first, whatever the machine's endianness.
  SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(
      0, width, height, channels * 8, with_alpha ? SDL_PIXELFORMAT_RGBA32 : SDL_PIXELFORMAT_RGB24);
  if (s == nullptr) return SDL_GetError();
  // Row by row, because SDL may pad surface rows: pitch can exceed width * channels.
  for (int y = 0; y < height; ++y)
    std::memcpy(static_cast<unsigned char*>(s->pixels) + static_cast<size_t>(y) * s->pitch,
                &bytes[static_cast<size_t>(y) * width * channels],
                static_cast<size_t>(width) * channels);
  const int result = IMG_SavePNG(s, path.c_str());
  SDL_FreeSurface(s);
  return result == 0 ? "" : SDL_GetError();
}

}  // namespace art
