// SDL's scan codes (USB HID usage numbers) to the PC keyboard's scan-code numbering.
#pragma once

namespace platform {

// The PC code of an SDL scan code, or 0 for keys that have none.
int PcKeyCode(int sdl_scancode);

}  // namespace platform
