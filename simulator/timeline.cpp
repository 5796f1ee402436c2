/*
 * Keeps a virtual clock and an ordered list of event texts, each stamped with the clock's value at
 * the time it was recorded. Advance and Record check the limits only after changing the state, so
 * the report of a stopped run includes the step that passed the limit. That report travels in the
 * exception's text, built from the last caption and the tail of the list.
 */
#include "simulator/timeline.h"

#include <exception>

namespace sim {

void Timeline::Advance(std::uint64_t ms) {
  nowMs_ += ms;
  // The bound itself is still allowed: with virtualMs at 1000, reaching 1000 passes and 1001 stops
  // the run.
  if (limits_.virtualMs != 0 && nowMs_ > limits_.virtualMs)
    StopRunaway("the run went on past " + std::to_string(limits_.virtualMs) + " virtual ms");
}

void Timeline::Record(std::string what) {
  if (!recording_) return;
  events_.push_back({nowMs_, std::move(what)});
  if (limits_.events != 0 && events_.size() > limits_.events)
    StopRunaway("the run recorded more than " + std::to_string(limits_.events) + " events");
}

void Timeline::StopRunaway(const std::string& why) {
  // Once only, and never while the run is already unwinding: what the destructors on the way
  // out record must not throw again.
  limits_ = {};
  if (std::uncaught_exceptions() > 0) return;
  throw RunawayRun(why + " at " + std::to_string(nowMs_) + " ms; " + State());
}

std::string Timeline::State() const {
  std::string state = "last caption: ";
  for (auto it = events_.rbegin(); it != events_.rend(); ++it) {
    if (it->what.find(".caption=") != std::string::npos) {
      state += it->what;
      break;
    }
  }
  state += "; last events:";
  // With 30 events the list starts at index 18; with fewer than 12 it starts at 0, so the unsigned
  // subtraction cannot wrap.
  const std::size_t shown = events_.size() < 12 ? events_.size() : 12;
  for (std::size_t i = events_.size() - shown; i < events_.size(); ++i)
    state += "\n  " + std::to_string(events_[i].atMs) + "ms " + events_[i].what;
  return state;
}

std::vector<std::string> Timeline::Matching(std::string_view prefix) const {
  std::vector<std::string> out;
  for (const auto& e : events_)
    if (std::string_view(e.what).starts_with(prefix)) out.push_back(e.what);
  return out;
}

std::size_t Timeline::Count(std::string_view prefix) const {
  std::size_t n = 0;
  for (const auto& e : events_)
    if (std::string_view(e.what).starts_with(prefix)) ++n;
  return n;
}

std::size_t Timeline::Find(std::string_view prefix, std::size_t from) const {
  for (std::size_t i = from; i < events_.size(); ++i)
    if (std::string_view(events_[i].what).starts_with(prefix)) return i;
  return std::string::npos;
}

}  // namespace sim
