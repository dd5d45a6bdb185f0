// Writing the finished pictures: the one place in the art tool that talks to SDL_image.
#pragma once

#include <string>
#include <vector>

namespace art {

// Saves 8-bit rows (RGB, or RGBA when with_alpha) as a PNG file. Returns an empty string,
// or why the file could not be written.
std::string SavePng(const std::string& path, int width, int height,
                    const std::vector<unsigned char>& bytes, bool with_alpha);

}  // namespace art
