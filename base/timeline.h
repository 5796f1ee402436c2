// One ordered record of everything the simulated platform and the headless window did, with
// the virtual clock that only the platform's Sleep advances.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace base {

struct TimelineEvent {
  std::uint64_t atMs = 0;
  std::string what;  // "Sleep(500)", "ui Command4.caption=\"Please wait...\"", ...
};

class Timeline {
 public:
  std::uint64_t Now() const { return nowMs_; }
  void Advance(std::uint64_t ms) { nowMs_ += ms; }

  void Record(std::string what);
  // Stops keeping events (the clock still runs): long benchmark runs stay flat in memory.
  void SetRecording(bool on) { recording_ = on; }
  // Whether Record keeps what it is given: callers skip building texts that would be dropped.
  bool Recording() const { return recording_; }

  const std::vector<TimelineEvent>& Events() const { return events_; }
  // The texts of all events that start with the prefix, in order.
  std::vector<std::string> Matching(std::string_view prefix) const;
  std::size_t Count(std::string_view prefix) const;
  // Index of the first event at or after `from` starting with prefix, or npos.
  std::size_t Find(std::string_view prefix, std::size_t from = 0) const;
  std::string Dump() const;

 private:
  std::uint64_t nowMs_ = 0;
  bool recording_ = true;
  std::vector<TimelineEvent> events_;
};

}  // namespace base
