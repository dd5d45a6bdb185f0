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

int FontUse::fd() const {
  return search_.has_value() ? search_->fd() : -1;
}

int FontUse::MsLeft() const {
  return Searching() ? search_->MsLeft() : 0;
}

bool FontUse::Searching() const {
  return search_.has_value() && search_->InChild();
}

bool FontUse::Answered() {
  return Searching() && (search_->Ready() || search_->MsLeft() == 0);
}

void FontUse::TakeIfDone() {
  if (!Answered()) return;
  Take();
  text::WarmUp();
}

void FontUse::ReadyToDraw() {
  Start();
  if (search_->started() && !search_->InChild()) {
    Take();  // no process for it: searched here, now
  } else {
    if (Answered()) Take();  // the text is drawn at once: no warming up for it
    if (Searching() && !said_without_) {
      said_without_ = true;
      log::Write(1, "text drawn without its font: the font search is still running");
    }
  }
  if (size_ != 0) text::SetSize(size_);
}

void FontUse::SayNewProblem() {
  SayProblem(text::NewProblem());
}

void FontUse::Cancel() {
  if (search_.has_value()) search_->Cancel();
}

// Takes the font into use: the search has answered, its time is up, or it runs here.
void FontUse::Take() {
  text::FoundFont font = search_->Take();
  if (font.source != nullptr)
    log::Write(1, "text in " + font.choice.family + " (" + font.choice.file + ")");
  SayProblem(text::Use(std::move(font)));
}

}  // namespace platform
