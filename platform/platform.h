// The game's only door to the machine: window, screens, drawing, text, the title image
// and input. Everything behind it lives in platform/; the real build links the SDL
// backend, the tests link a scripted one.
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

// Opens the 640x480 window (centred, not resizable) with the front screen as the draw
// target. 0, or -1 with a one-line message on stderr: no display, a copy already
// running, no memory. After -1 nothing else needs releasing.
int Init();
// Closes the window and releases everything Init and the drawing calls acquired.
void Shutdown();

// Handles every pending window message. 0, or -1 from the call in which the window is
// closed and on every call after. Shows the front screen about every 32 ms while it is
// the draw target (the first time as soon as something was drawn into it); sleeps while
// the window is inactive. When nothing new was presented or shown since the previous
// call and no key or button went down (with one held: in two calls in a row, and nothing
// held changed), it also sleeps until a window event, input, a signal or a change of the
// title picture's file comes, or until the front is due when it holds something the
// window does not show yet; a repaint asked for meanwhile is served before it returns.
int ProcessMessages();

// No press is lost: a key or button pressed and released again between two reads (a tap
// whose press and release arrive together) counts as held in the next read, once. The tap
// waits for reads until the next ProcessMessages call (one that handles it waits until
// the call after), so a loop that reads once per turn sees it and a tap that nothing read
// in its turn is dropped. A key or button held across reads is simply held.

// 1 while the key is held or tapped since its last read, 0 otherwise (also for codes
// outside 0..255); uses up only this key's tap. Handles pending window messages first.
int KeyHeld(int code);
// Fills all 256 key states with 1 (held or tapped) or 0; uses up every key's tap.
// Handles pending window messages first.
void ReadKeyStates(std::uint8_t (&keys)[kKeyCount]);

// Button bits of presses delivered to the window (held or tapped); bit 0 is the left
// button. When a reported press has been released and pressed again before this read,
// this read reports the button up and the next one down, so each press is seen as one.
int MouseButtons();
// Pointer relative to the client area's top-left corner, not clamped: a press held
// inside and dragged outside reports negative or >= 640/480 positions.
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

// Size of later text: the character height in pixels. Cheap to change: the last few
// sizes used stay ready.
void SetFontSize(int size);
// UTF-8 text in the default font (fixed pitch, Japanese characters, weight 600, no
// anti-aliasing), top-left of its character cells at (x, y). Weight 600 is the face's
// own semibold (or the nearest heavier weight) when it has one; otherwise the regular
// face is overstruck, each ink pixel also drawn on the pixels to its right (1 at small
// sizes, 3 at 100), so the ink reaches that far past the last cell. Every pixel is the
// colour or untouched: drawing the same text twice changes nothing. The text is drawn
// as given, never interpreted as a format.
void DrawText(int x, int y, Color color, const char* text);

// Reads, decodes (format by content), draws at (x, y) and releases a picture file
// relative to the working folder: per-pixel alpha when it has an alpha channel,
// otherwise with transparent on, exactly black pixels are skipped. 0 when drawn; -1
// with nothing drawn when the file is missing, not a regular file, too large or cannot
// be decoded. The file is watched: it is read again only when it may have changed since
// (at the latest a front period after the change), and bytes equal to those last decoded
// are not decoded again.
int DrawImageFile(int x, int y, const char* path, bool transparent);

// Copies the back screen to the front, shows it and waits for the display's next
// refresh. Afterwards the back screen's content is not to be relied on. A frame the
// window shows already lets the next message processing sleep as above.
void PresentBack();

}  // namespace platform
