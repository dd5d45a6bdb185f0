// Asks the compositor for an xdg-activation token, as a launcher does before it starts a
// program, and prints it: the end-to-end tests hand it to a second start of the game in
// XDG_ACTIVATION_TOKEN.
//
//   activation_token          (WAYLAND_DISPLAY and XDG_RUNTIME_DIR name the compositor)
//
// Exits 0 with the token on stdout; 1 when the compositor cannot be reached, offers no
// xdg-activation or gives no token.
#include <wayland-client.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "xdg-activation-v1-client-protocol.h"

namespace {

xdg_activation_v1* activation = nullptr;
std::string token;
bool done = false;

void OnGlobal(void*, wl_registry* registry, uint32_t name, const char* interface, uint32_t) {
  if (std::strcmp(interface, xdg_activation_v1_interface.name) == 0)
    activation = static_cast<xdg_activation_v1*>(
        wl_registry_bind(registry, name, &xdg_activation_v1_interface, 1));
}
void OnGlobalRemove(void*, wl_registry*, uint32_t) {}
const wl_registry_listener kRegistry = {OnGlobal, OnGlobalRemove};

void OnDone(void*, xdg_activation_token_v1*, const char* value) {
  token = value;
  done = true;
}
const xdg_activation_token_v1_listener kToken = {OnDone};

}  // namespace

int main() {
  wl_display* display = wl_display_connect(nullptr);
  if (display == nullptr) {
    std::fprintf(stderr, "activation_token: cannot reach the compositor\n");
    return 1;
  }
  wl_registry* registry = wl_display_get_registry(display);
  wl_registry_add_listener(registry, &kRegistry, nullptr);
  wl_display_roundtrip(display);
  if (activation == nullptr) {
    std::fprintf(stderr, "activation_token: the compositor offers no xdg-activation\n");
    return 1;
  }
  xdg_activation_token_v1* request = xdg_activation_v1_get_activation_token(activation);
  xdg_activation_token_v1_add_listener(request, &kToken, nullptr);
  xdg_activation_token_v1_set_app_id(request, "zembrow");
  xdg_activation_token_v1_commit(request);
  while (!done && wl_display_dispatch(display) != -1) {
  }
  if (!done || token.empty()) {
    std::fprintf(stderr, "activation_token: no token came\n");
    return 1;
  }
  std::printf("%s\n", token.c_str());
  xdg_activation_token_v1_destroy(request);
  xdg_activation_v1_destroy(activation);
  wl_registry_destroy(registry);
  wl_display_disconnect(display);
  return 0;
}
