// SDL's scan codes (USB HID usage numbers) to the PC keyboard's scan-code numbering. Keys
// that type Latin letters go by their letter, so a prompt to press Z means the key
// labelled Z on any layout; every other key goes by its position.
#pragma once

#include <array>
#include <cstdint>

namespace platform {

inline constexpr int kScanCodeCount = 512;  // SDL's scan codes are 0..511

// What a keyboard layout types: for each SDL scan code, the key code the layout gives it
// as SDL_GetKeyFromScancode reports it (the character typed without modifiers: 'a'..'z'
// for Latin letters, the Unicode value for other characters; 0 for none).
using Layout = std::array<std::int32_t, kScanCodeCount>;
// For each SDL scan code, its PC code (0 for keys that have none).
using PcTable = std::array<std::uint8_t, kScanCodeCount>;

// The PC codes under a layout. A key that types a Latin letter a-z gets that letter's PC
// code wherever it sits (the key that types z gets 0x2C on any layout). A key that types
// no Latin letter keeps the code of its position, so on a Cyrillic or Greek layout Z
// works where a US keyboard has it; but a letter's code typed by another key is not kept
// (Dvorak's z sits on the US slash key, so the US Z position types ';' and gets 0).
// Every other key (Esc, digits, function keys) goes by position.
PcTable PcTableFor(const Layout& layout);

// Later PcKeyCode calls follow this layout. Until the first call keys go by position.
void UseLayout(const Layout& layout);

// The PC code of an SDL scan code under the layout in use, or 0 for keys that have none.
int PcKeyCode(int sdl_scancode);

}  // namespace platform
