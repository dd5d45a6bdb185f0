// libdecor's lighter plugin. libdecor loads every plugin in its folder and keeps the one
// that ranks highest: where GTK's is installed (Debian 13's libdecor recommends it), that
// one, which starts GTK inside the game, 50 ms of a native start under weston and mutter.
// Where libdecor's cairo plugin lies beside it, libdecor is pointed at a folder of the
// game's own that holds only that one, for the start; the folder goes once the window
// shows. A LIBDECOR_PLUGIN_DIR of the player's is left as it is.
#pragma once

#include <string>

namespace platform::wayland_decor_plugin {

// Before SDL's video starts: when the player set no LIBDECOR_PLUGIN_DIR and libdecor's
// folder holds its cairo plugin and another, sets LIBDECOR_PLUGIN_DIR to a folder of ours
// in XDG_RUNTIME_DIR (TMPDIR, /tmp without one) with only the cairo plugin in it.
void PreferCairo();
// The same for a given plugin folder, ours made in `place`: our folder's path, or ""
// when libdecor is best left to choose (nothing is made then).
std::string PreferCairoIn(const std::string& plugins, const std::string& place);
// Our folder removed and LIBDECOR_PLUGIN_DIR taken back, once libdecor has loaded its
// plugin. RemoveNow removes the folder only, async-signal-safely (a start that ends at
// once).
void Forget();
void RemoveNow();

}  // namespace platform::wayland_decor_plugin
