/*
 * Makes a temporary folder whose only entry is a link to libdecor's cairo plugin, and points
 * LIBDECOR_PLUGIN_DIR at it. PreferCairo finds the plugins and leaves the folder to PreferCairoIn,
 * which records its paths in static buffers. RemoveNow works from those buffers alone, and Forget
 * also takes the variable back.
 */
#include "platform/desktop/wayland_decor_plugin.h"

#include <dirent.h>
#include <dlfcn.h>
#include <limits.h>
#include <link.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

namespace platform::wayland_decor_plugin {

namespace {

constexpr char kCairo[] = "libdecor-cairo.so";

// Our folder and its one link, kept as plain characters for RemoveNow.
char folder[PATH_MAX] = "";
char link_path[PATH_MAX] = "";
// Set only after our own setenv, so Forget leaves a value from the player alone.
bool variable_ours = false;

// libdecor's plugin folder, beside the library SDL will load ("" without libdecor).
std::string PluginFolder() {
  void* handle = ::dlopen("libdecor-0.so.0", RTLD_LAZY);
  if (handle == nullptr) return "";
  std::string found;
  link_map* map = nullptr;
  char path[PATH_MAX];
  if (::dlinfo(handle, RTLD_DI_LINKMAP, &map) == 0 && map != nullptr && map->l_name != nullptr &&
      ::realpath(map->l_name, path) != nullptr) {
    // With the library at /usr/lib/libdecor-0.so.0, unless that is itself a link, this gives
    // /usr/lib/libdecor/plugins-1.
    found = path;
    found = found.substr(0, found.rfind('/')) + "/libdecor/plugins-1";
  }
  ::dlclose(handle);
  return found;
}

// Whether the folder holds the cairo plugin and at least one other.
bool CairoBesideAnother(const std::string& plugins) {
  DIR* dir = ::opendir(plugins.c_str());
  if (dir == nullptr) return false;
  bool cairo = false, other = false;
  while (const dirent* e = ::readdir(dir)) {
    const size_t n = std::strlen(e->d_name);
    // The length test comes first, so that "." and ".." are not compared from before their start;
    // "a.so" is the shortest name that counts.
    if (n < 4 || std::strcmp(e->d_name + n - 3, ".so") != 0) continue;
    (std::strcmp(e->d_name, kCairo) == 0 ? cairo : other) = true;
  }
  ::closedir(dir);
  return cairo && other;
}

std::string Place() {
  for (const char* name : {"XDG_RUNTIME_DIR", "TMPDIR"}) {
    const char* value = std::getenv(name);
    if (value != nullptr && value[0] == '/') return value;
  }
  return "/tmp";
}

}  // namespace

std::string PreferCairoIn(const std::string& plugins, const std::string& place) {
  // The buffers hold one folder at a time, so an earlier one is removed before its path is
  // overwritten.
  RemoveNow();
  if (plugins.empty() || !CairoBesideAnother(plugins)) return "";
  const std::string pattern = place + "/zembrow-decor.XXXXXX";
  const std::string link = "/" + std::string(kCairo);
  // mkdtemp replaces the X's in place, so the pattern is as long as the final path; `>=` leaves
  // room for the terminating null.
  if (pattern.size() + link.size() >= sizeof folder) return "";
  std::snprintf(folder, sizeof folder, "%s", pattern.c_str());
  if (::mkdtemp(folder) == nullptr) {
    // Emptied so that RemoveNow does not try to remove a folder that was never made.
    folder[0] = '\0';
    return "";
  }
  std::snprintf(link_path, sizeof link_path, "%s%s", folder, link.c_str());
  const std::string target = plugins + link;
  if (::symlink(target.c_str(), link_path) != 0) {
    link_path[0] = '\0';
    RemoveNow();
    return "";
  }
  return folder;
}

void PreferCairo() {
  if (std::getenv("LIBDECOR_PLUGIN_DIR") != nullptr) return;  // the player's choice
  const std::string ours = PreferCairoIn(PluginFolder(), Place());
  if (ours.empty()) return;
  ::setenv("LIBDECOR_PLUGIN_DIR", ours.c_str(), 1);
  variable_ours = true;
}

void RemoveNow() {
  // The link goes first, since rmdir removes only an empty folder. Clearing both paths makes a
  // repeated call do nothing.
  if (link_path[0] != '\0') ::unlink(link_path);
  if (folder[0] != '\0') ::rmdir(folder);
  link_path[0] = '\0';
  folder[0] = '\0';
}

void Forget() {
  RemoveNow();
  if (variable_ours) ::unsetenv("LIBDECOR_PLUGIN_DIR");
  variable_ours = false;
}

}  // namespace platform::wayland_decor_plugin
