#include "platform/core/font_use.h"

#include <utility>

#include "platform/draw/text.h"
#include "platform/system/log.h"

namespace platform {

namespace {

// Tells the player of a problem with the font, when there is one.
void SayProblem(const std::string& problem) {
  if (!problem.empty()) log::Say(problem);
}

}  // namespace

void FontUse::Start() {
  if (search_.has_value()) return;
  SayProblem(search_.emplace().Start());
}

void FontUse::TakeIfFound() {
  Take(false);
}

void FontUse::ReadyToDraw() {
  Start();
  Take(true);
  if (size_ != 0) text::SetSize(size_);
}

void FontUse::Cancel() {
  if (search_.has_value()) search_->Cancel();
}

// Takes the font into use once it has been found; wait: until then (if it is searching).
void FontUse::Take(bool wait) {
  if (!search_.has_value()) return;
  text::FontSearch& search = *search_;
  if (!search.started() || (!wait && !search.Ready())) return;
  text::FoundFont font = search.Take();
  if (font.data != nullptr)
    log::Write(1, "text in " + font.choice.family + " (" + font.choice.file + ")");
  SayProblem(text::Use(std::move(font)));
}

}  // namespace platform
