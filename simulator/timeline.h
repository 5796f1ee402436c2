// One ordered record of everything the simulated platform and the headless window did, with
// the virtual clock that only the platform's Sleep advances.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace sim {

struct TimelineEvent {
  std::uint64_t atMs = 0;
  std::string what;  // "Sleep(500)", "ui Command4.caption=\"Please wait...\"", ...
};

// Bounds on one run, for tests: a fault that makes a program wait or retry for ever then
// stops the run in moments, with a failure that says where it was, instead of hanging the
// suite or filling the machine's memory. 0 means no bound.
struct TimelineLimits {
  std::uint64_t virtualMs = 0;
  std::size_t events = 0;
};

// Thrown out of the run, through the program's code, once a bound is passed.
class RunawayRun : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class Timeline {
 public:
  std::uint64_t Now() const { return nowMs_; }
  void Advance(std::uint64_t ms);

  void Record(std::string what);
  // Stops keeping events (the clock still runs): long benchmark runs stay flat in memory.
  void SetRecording(bool on) { recording_ = on; }
  // Whether Record keeps what it is given: callers skip building texts that would be dropped.
  bool Recording() const { return recording_; }
  void SetLimits(TimelineLimits limits) { limits_ = limits; }

  const std::vector<TimelineEvent>& Events() const { return events_; }
  // The texts of all events that start with the prefix, in order.
  std::vector<std::string> Matching(std::string_view prefix) const;
  std::size_t Count(std::string_view prefix) const;
  // Index of the first event at or after `from` starting with prefix, or npos.
  std::size_t Find(std::string_view prefix, std::size_t from = 0) const;

 private:
  void StopRunaway(const std::string& why);
  // Where the run stood: the last caption set and the last events.
  std::string State() const;

  std::uint64_t nowMs_ = 0;
  bool recording_ = true;
  TimelineLimits limits_;
  std::vector<TimelineEvent> events_;
};

}  // namespace sim
