/*
 * Turns the texts the backend hands back at start-up into messages and a bool: an empty claim
 * refusal, or no Open refusal at all, means go on.
 */
#include "platform/core/start_up.h"

#include <optional>
#include <string>

#include "platform/backend.h"
#include "platform/system/log.h"

namespace platform::start_up {

bool Claim() {
  const backend::Claim claim = backend::ClaimInstance();
  // Tested apart from the refusal: if both are set, both are said.
  if (!claim.warning.empty()) log::Say("warning: " + claim.warning);
  if (claim.refusal.empty()) return true;
  log::Say(claim.refusal);
  return false;
}

bool Open(const char* title, bool windowed) {
  log::Open("Log.txt");
  log::Write(0, "Zembrow " ZEMBROW_VERSION " starting");
  const std::optional<std::string> refusal = backend::Open({title, windowed});
  if (!refusal) return true;
  log::Say(*refusal);
  backend::Close();  // gives back the one-copy lock and whatever Open had started
  // Written after the backend has closed, so nothing logged while closing can follow it.
  log::Write(0, "start-up failed");
  log::Close();
  return false;
}

}  // namespace platform::start_up
