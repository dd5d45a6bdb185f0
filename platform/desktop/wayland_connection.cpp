#include "platform/desktop/wayland_connection.h"

#include <SDL_syswm.h>
#include <wayland-client.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/system/fd_wait.h"
#include "platform/system/handover.h"
#include "platform/system/log.h"
#include "xdg-activation-v1-client-protocol.h"

namespace platform::wayland {

namespace {

struct Link {
  SDL_Window* window = nullptr;
  wl_display* display = nullptr;
  wl_surface* surface = nullptr;
  wl_event_queue* queue = nullptr;
  wl_display* wrapped = nullptr;  // the display, with our queue for what it creates
  wl_registry* registry = nullptr;
  xdg_activation_v1* activation = nullptr;
  handover::Listener second_copies;
  bool reading = false;    // a read prepared for a sleep, not yet read or given back
  int display_place = -1;  // the connection's place in that sleep's set
} link;

void OnGlobal(void*, wl_registry* registry, uint32_t name, const char* interface, uint32_t) {
  if (std::strcmp(interface, xdg_activation_v1_interface.name) == 0 && link.activation == nullptr)
    link.activation = static_cast<xdg_activation_v1*>(
        wl_registry_bind(registry, name, &xdg_activation_v1_interface, 1));
}

void OnGlobalRemove(void*, wl_registry*, uint32_t) {}

const wl_registry_listener kRegistryListener = {OnGlobal, OnGlobalRemove};

}  // namespace

bool Attach(SDL_Window* window) {
  Detach();
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_WAYLAND) return false;
  link.window = window;
  link.display = info.info.wl.display;
  link.surface = info.info.wl.surface;
  link.queue = wl_display_create_queue(link.display);
  link.wrapped = static_cast<wl_display*>(wl_proxy_create_wrapper(link.display));
  if (link.queue != nullptr && link.wrapped != nullptr) {
    wl_proxy_set_queue(reinterpret_cast<wl_proxy*>(link.wrapped), link.queue);
    link.registry = wl_display_get_registry(link.wrapped);
    wl_registry_add_listener(link.registry, &kRegistryListener, nullptr);
    wl_display_roundtrip_queue(link.display, link.queue);
  }
  return true;
}

void Detach() {
  link.second_copies.Close();
  if (link.activation != nullptr) xdg_activation_v1_destroy(link.activation);
  if (link.registry != nullptr) wl_registry_destroy(link.registry);
  if (link.wrapped != nullptr) wl_proxy_wrapper_destroy(link.wrapped);
  if (link.queue != nullptr) wl_event_queue_destroy(link.queue);
  link.window = nullptr;
  link.display = nullptr;
  link.surface = nullptr;
  link.queue = nullptr;
  link.wrapped = nullptr;
  link.registry = nullptr;
  link.activation = nullptr;
  link.reading = false;
  link.display_place = -1;
}

bool Attached() {
  return link.display != nullptr;
}

bool Lost() {
  return link.display != nullptr && wl_display_get_error(link.display) != 0;
}

bool OfferSleep(WakeSet& set) {
  if (link.display == nullptr) return true;
  if (wl_display_prepare_read(link.display) != 0) return false;
  link.reading = true;
  wl_display_flush(link.display);
  link.display_place = set.Add(wl_display_get_fd(link.display));
  set.Add(ListenFd());
  return true;
}

void EndSleep(const WakeSet& set) {
  if (!link.reading) return;
  link.reading = false;
  // A failed read marks the connection broken: Lost() then tells.
  if (set.Ready(link.display_place))
    wl_display_read_events(link.display);
  else
    wl_display_cancel_read(link.display);
}

void Welcome(const std::string& socket_path) {
  if (link.display == nullptr) return;
  if (!socket_path.empty() && !Listen(socket_path))
    log::Write(1, "a second copy cannot bring this one forward: cannot listen at " + socket_path);
  if (const char* token = std::getenv("XDG_ACTIVATION_TOKEN")) {
    Activate(handover::PlausibleToken(token) ? token : "");
    ::unsetenv("XDG_ACTIVATION_TOKEN");
  }
}

bool Listen(const std::string& socket_path) {
  return link.display != nullptr && link.second_copies.Listen(socket_path);
}

int ListenFd() {
  return link.second_copies.fd();
}

void Serve() {
  link.second_copies.Serve(
      [](const std::string& token) { Activate(token); },
      [](handover::Listener::Refusal why) { log::Write(1, handover::Listener::Say(why)); });
}

void Activate(const std::string& token) {
  if (link.display == nullptr) return;
  if (!token.empty() && link.activation != nullptr) {
    xdg_activation_v1_activate(link.activation, token.c_str(), link.surface);
    wl_display_flush(link.display);
    log::Write(1, "asked the compositor to activate the window");
    return;
  }
  log::Write(1, token.empty() ? "asked for attention (no activation token)"
                              : "asked for attention (the compositor offers no activation)");
  // No token from a launcher: the compositor may still mark the window as wanting
  // attention (SDL asks through xdg-activation too).
  SDL_FlashWindow(link.window, SDL_FLASH_UNTIL_FOCUSED);
}

}  // namespace platform::wayland
