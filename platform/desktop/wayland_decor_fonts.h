// The title bar's fonts, made ready while the window is made. Where the compositor draws
// no title bars, libdecor's plugin draws one with pango, whose first text waits for
// fontconfig to read its configuration and caches (20 ms and more, in the middle of the
// start). fontconfig's configuration is one for the whole process: read on a thread of
// its own as soon as the plugin is known to be loaded, it is ready (or nearly) when pango
// asks for it, and pango takes it as it is.
#pragma once

namespace platform::wayland_decor_fonts {

// Where `library` (pango's fontconfig side, by default) is already loaded into the
// process, starts `load` (fontconfig's FcInit, by default) on a thread of its own and
// returns true; nothing otherwise. Never waits.
bool Warm(const char* library = nullptr, bool (*load)() = nullptr);
// Waits for a loading started by Warm to end, at most limit_ms; one that takes longer (a
// font folder on a stuck mount) goes on alone, and this returns false. True when none
// runs.
bool Settle(int limit_ms);

}  // namespace platform::wayland_decor_fonts
