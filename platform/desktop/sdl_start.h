// Starting SDL's video for the window: its hints, its log, the versions it runs on, and
// the check that the driver it found shows the window to someone.
#pragma once

#include <SDL.h>

#include <optional>
#include <string>

namespace platform::sdl {

// Starts SDL's video, connecting to the display, SDL's own messages going to the log.
// What it logs is held until WriteHeldLog (the log is not open yet). nullopt, or the
// player's reason it cannot start (SDL's own words noted before). SDL_QuitSubSystem
// undoes it, also after a refusal.
std::optional<std::string> StartVideo();
// The log is open: what StartVideo noted is written into it, and later lines go there.
void WriteHeldLog();

// What libraries wrote to stderr during the start (std_streams' held words), a log line
// each, held as StartVideo's are until the log is open.
void NoteLibraryWords(const std::string& words);

// Whether SDL runs on this video driver ("x11", "wayland").
bool DriverIs(const char* name);

// Makes the window, hidden, 640k x 480k window units (centred; fullscreen unless
// windowed). Null with SDL's reason in error.
SDL_Window* MakeWindow(const char* title, bool windowed, int k, std::string& error);

// The refresh period of the display the window is on, in ns (60 Hz when unknown).
long long RefreshNs(SDL_Window* window);

}  // namespace platform::sdl
