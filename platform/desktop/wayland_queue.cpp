/*
 * Opens and closes a private event queue on the Wayland connection SDL owns, so a caller's
 * listeners run only when that queue is dispatched.
 */
#include "platform/desktop/wayland_queue.h"

#include <SDL_syswm.h>

namespace platform::wayland {

bool OpenOwnQueue(SDL_Window* window, const wl_registry_listener* listener, void* data,
                  OwnQueue& own) {
  own = OwnQueue{};
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_WAYLAND) return false;
  own.window = window;
  own.display = info.info.wl.display;
  own.surface = info.info.wl.surface;
  own.queue = wl_display_create_queue(own.display);
  // The registry inherits the wrapper's queue from its creation, so none of its events can land on
  // SDL's queue.
  own.wrapped = static_cast<wl_display*>(wl_proxy_create_wrapper(own.display));
  if (own.queue != nullptr && own.wrapped != nullptr) {
    wl_proxy_set_queue(reinterpret_cast<wl_proxy*>(own.wrapped), own.queue);
    own.registry = wl_display_get_registry(own.wrapped);
    wl_registry_add_listener(own.registry, listener, data);
    // Waits until the globals have been announced, so the listener has run before the return.
    wl_display_roundtrip_queue(own.display, own.queue);
  }
  return true;
}

void CloseOwnQueue(OwnQueue& own) {
  // The queue goes last, after the objects assigned to it; display and surface stay SDL's.
  if (own.registry != nullptr) wl_registry_destroy(own.registry);
  if (own.wrapped != nullptr) wl_proxy_wrapper_destroy(own.wrapped);
  if (own.queue != nullptr) wl_event_queue_destroy(own.queue);
  own = OwnQueue{};
}

}  // namespace platform::wayland
