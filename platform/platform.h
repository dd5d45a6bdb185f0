// The game's only door to the machine: window, screens, drawing, text, the title image
// and input. What the caller may rely on is said here; the detail stands beside each
// definition in core/platform.cpp, and the folders behind it in docs/developing.md.
//
// While the window is inactive or minimised, message processing, the key and mouse
// reads and the drawing calls wait inside the platform until it is active again or
// closed, so the game stands still in the background.
#pragma once

#include <cstdint>

namespace platform {

// 0x00RRGGBB; anything in the top byte is ignored when drawing.
using Color = std::uint32_t;

enum class Screen { Front, Back };

inline constexpr int kWidth = 640;
inline constexpr int kHeight = 480;

// Key codes follow the PC keyboard's scan-code numbering.
inline constexpr int kKeyEscape = 0x01;
inline constexpr int kKeyZ = 0x2C;
inline constexpr int kKeyX = 0x2D;
inline constexpr int kKeyCount = 256;

inline constexpr int kMouseLeft = 1;  // bit 0 of MouseButtons()

// Caption of the window; honoured when set before Init.
void SetWindowTitle(const char* title);
// true: a window, not the full screen. Set before Init.
void ChangeWindowMode(bool windowed);

// Opens the 640x480 window with the front screen as the draw target. 0, or -1 with a
// line on stderr (no display, a copy already running), after which nothing needs releasing.
int Init();
// Closes the window and releases everything Init and the drawing calls acquired.
void Shutdown();

// Handles pending window messages, shows the front about every 32 ms while it is the
// target, and rests while nothing changes. 0, or -1 on every call since the window closed.
int ProcessMessages();

// The reads below count a tap (pressed and released between two reads) as held, once,
// within its turn; they handle pending window messages first.
// 1 while the key is held or tapped since its last read, else 0 (also outside 0..255).
int KeyHeld(int code);
// All 256 keys as KeyHeld reads them, 1 or 0.
void ReadKeyStates(std::uint8_t (&keys)[kKeyCount]);
// Button bits (bit 0: left) held or tapped; a press released and pressed again between
// two reads reads up once, then down, so each press is seen as one.
int MouseButtons();
// Pointer from the client area's top-left, not clamped (a drag outside reads beyond it).
void MousePosition(int& x, int& y);
void ShowCursor(bool visible);

// Later drawing goes to that 640x480 screen. Switching from the front to the back shows
// the front once.
void SetDrawTarget(Screen screen);

// (r << 16) + (g << 8) + b without masking: components 0..255 give that colour
// exactly, and a component of 256 carries one into the next field up.
Color MakeColor(int r, int g, int b);

// Drawing writes the exact colour (nothing blended) and clips to the target.
void ClearTarget();                                          // all black
void FillBox(int x1, int y1, int x2, int y2, Color color);   // end exclusive
void DrawLine(int x1, int y1, int x2, int y2, Color color);  // start in, end out
void FillCircle(int cx, int cy, int radius, Color color);    // Bresenham disc

// Size of later text, the character height in pixels; cheap to change.
void SetFontSize(int size);
// UTF-8 text in the default font (fixed pitch, Japanese, weight 600, no anti-aliasing),
// its cells' top-left at (x, y); each pixel the colour or untouched; never a format.
void DrawText(int x, int y, Color color, const char* text);

// Draws a picture file (working folder, format by content) at (x, y): 0, or -1 with
// nothing drawn. Alpha blends; transparent skips black in a picture without alpha.
int DrawImageFile(int x, int y, const char* path, bool transparent);

// Copies the back screen to the front, shows it and waits for the display's next
// refresh; the back screen's content is not to be relied on afterwards.
void PresentBack();

}  // namespace platform
