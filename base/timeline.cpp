/*
 * Keeps what happened in call order, each text stamped with the virtual clock at the moment of
 * recording, and answers prefix queries by scanning from the front; an empty prefix matches every
 * event.
 */
#include "base/timeline.h"

namespace base {

void Timeline::Record(std::string what) {
  // While recording is off the text is dropped for good.
  if (recording_) events_.push_back({nowMs_, std::move(what)});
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

// One line per event, such as "500ms Sleep(500)".
std::string Timeline::Dump() const {
  std::string out;
  for (const auto& e : events_) {
    out += std::to_string(e.atMs);
    out += "ms ";
    out += e.what;
    out += '\n';
  }
  return out;
}

}  // namespace base
