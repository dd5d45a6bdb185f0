/*
 * Ties the window's Wayland connection to the game's sleep and to bringing the window forward.
 * Attach fills the one shared `link`, and a null own.display in it stands for "not attached",
 * which the other functions test before they touch the connection. OfferSleep and EndSleep bracket
 * one wait. A launcher's token reaches Activate through Welcome, a second copy's through Serve.
 */
#include "platform/desktop/wayland_connection.h"

#include <wayland-client.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/desktop/wayland_queue.h"
#include "platform/system/fd_wait.h"
#include "platform/system/handover.h"
#include "platform/system/log.h"
#include "xdg-activation-v1-client-protocol.h"

namespace platform::wayland {

namespace {

struct Link {
  OwnQueue own;
  xdg_activation_v1* activation = nullptr;
  handover::Listener second_copies;
  bool reading = false;    // a read prepared for a sleep, not yet read or given back
  int display_place = -1;  // the connection's place in that sleep's set
} link;

void OnGlobal(void*, wl_registry* registry, uint32_t name, const char* interface, uint32_t) {
  // Runs during the roundtrip inside OpenOwnQueue, so Attach returns with the global already bound
  // if it was announced. The null check keeps the first binding should the name come twice.
  if (std::strcmp(interface, xdg_activation_v1_interface.name) == 0 && link.activation == nullptr)
    link.activation = static_cast<xdg_activation_v1*>(
        wl_registry_bind(registry, name, &xdg_activation_v1_interface, 1));
}

void OnGlobalRemove(void*, wl_registry*, uint32_t) {}

const wl_registry_listener kRegistryListener = {OnGlobal, OnGlobalRemove};

}  // namespace

bool Attach(SDL_Window* window) {
  Detach();
  return OpenOwnQueue(window, &kRegistryListener, nullptr, link.own);
}

void Detach() {
  link.second_copies.Close();
  // Goes before CloseOwnQueue, because this object lives on the queue destroyed there.
  if (link.activation != nullptr) xdg_activation_v1_destroy(link.activation);
  CloseOwnQueue(link.own);
  link.activation = nullptr;
  link.reading = false;
  link.display_place = -1;
}

bool Attached() {
  return link.own.display != nullptr;
}

bool Lost() {
  return link.own.display != nullptr && wl_display_get_error(link.own.display) != 0;
}

bool OfferSleep(WakeSet& set) {
  if (link.own.display == nullptr) return true;
  // Non-zero means undispatched events are waiting; sleeping now would leave them unhandled until
  // something else arrived. Once it succeeds, the read must be either done or cancelled, which
  // `reading` makes EndSleep do.
  if (wl_display_prepare_read(link.own.display) != 0) return false;
  link.reading = true;
  // Requests still in the client's buffer would otherwise stay unsent during the sleep, and their
  // answers could never wake it.
  wl_display_flush(link.own.display);
  link.display_place = set.Add(wl_display_get_fd(link.own.display));
  set.Add(ListenFd());
  return true;
}

void EndSleep(const WakeSet& set) {
  // Covers a sleep that was refused or offered while not attached: no read is pending then.
  if (!link.reading) return;
  link.reading = false;
  // A failed read marks the connection broken: Lost() then tells.
  if (set.Ready(link.display_place))
    wl_display_read_events(link.own.display);
  else
    wl_display_cancel_read(link.own.display);
}

void Welcome(const std::string& socket_path) {
  if (link.own.display == nullptr) return;
  if (!socket_path.empty() && !Listen(socket_path))
    log::Write(1, "a second copy cannot bring this one forward: cannot listen at " + socket_path);
  if (const char* token = std::getenv("XDG_ACTIVATION_TOKEN")) {
    // Activate gets its own copy of the token, so removing the variable afterwards is harmless. An
    // implausible token becomes "", which ends in the request for attention, and is removed too.
    Activate(handover::PlausibleToken(token) ? token : "");
    ::unsetenv("XDG_ACTIVATION_TOKEN");
  }
}

bool Listen(const std::string& socket_path) {
  return link.own.display != nullptr && link.second_copies.Listen(socket_path);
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
  if (link.own.display == nullptr) return;
  // Activation needs both a token and the compositor's global; lacking either, the window is
  // flashed instead.
  if (!token.empty() && link.activation != nullptr) {
    xdg_activation_v1_activate(link.activation, token.c_str(), link.own.surface);
    wl_display_flush(link.own.display);
    log::Write(1, "asked the compositor to activate the window");
    return;
  }
  log::Write(1, token.empty() ? "asked for attention (no activation token)"
                              : "asked for attention (the compositor offers no activation)");
  // No token from a launcher: the compositor may still mark the window as wanting
  // attention (SDL asks through xdg-activation too).
  SDL_FlashWindow(link.own.window, SDL_FLASH_UNTIL_FOCUSED);
}

}  // namespace platform::wayland
