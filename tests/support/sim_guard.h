// What every simulator-backed fixture holds: bounds on the run (virtual time and what the
// timeline may hold), so a program that waits or retries for ever fails its test in moments,
// and a check, when the test ends, that the simulator saw no contract error the test did not
// announce.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "simulator/timeline.h"
#include "simulator/virtual_hid.h"

namespace testing_support {

// Ten virtual minutes: more than any sequence needs with a device that answers, and far less
// than a retry loop that never ends reaches in a second of real time.
constexpr sim::TimelineLimits kRunLimits{10 * 60 * 1000, 2'000'000};

class SimulatorGuard {
 public:
  SimulatorGuard(sim::Timeline& timeline, const sim::VirtualHid& hid,
                 sim::TimelineLimits limits = kRunLimits)
      : hid_(hid) {
    timeline.SetLimits(limits);
  }
  SimulatorGuard(const SimulatorGuard&) = delete;
  SimulatorGuard& operator=(const SimulatorGuard&) = delete;

  ~SimulatorGuard() {
    std::vector<bool> seen(expected_.size(), false);
    for (const std::string& error : hid_.Errors()) {
      const auto it = std::find_if(expected_.begin(), expected_.end(), [&](const std::string& e) {
        return error.find(e) != std::string::npos;
      });
      if (it == expected_.end())
        ADD_FAILURE() << "the simulator saw a contract error: " << error;
      else
        seen[static_cast<std::size_t>(it - expected_.begin())] = true;
    }
    for (std::size_t i = 0; i < expected_.size(); ++i)
      if (!seen[i]) ADD_FAILURE() << "an announced contract error did not happen: " << expected_[i];
  }

  // The test breaks the platform's contract on purpose: errors containing `fragment` are
  // what it wants to see.
  void ExpectError(std::string fragment) { expected_.push_back(std::move(fragment)); }

 private:
  const sim::VirtualHid& hid_;
  std::vector<std::string> expected_;
};

}  // namespace testing_support
