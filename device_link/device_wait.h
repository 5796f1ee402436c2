// The one wait for a device that every sequence and console command makes: look, sleep, look
// again at a fixed rhythm, until the device is there or the caller's policy ends the wait.
#pragma once

#include <cstdint>

#include "device_link/hid_api.h"

namespace device_link {

struct WaitRhythm {
  hid::DWORD intervalMs = 0;
  bool looksFirst = false;  // look once before the first sleep
};

enum class WaitEnd { Found, Ended };

// `look()` says whether the device is there now. `goOn(sleptMs)` runs before every sleep, with
// what the wait has slept so far, and ends the wait when it returns false: that is where a
// window lets its events through and where a console applies its time limit.
template <typename Look, typename GoOn>
WaitEnd WaitUntilFound(hid::HidApi& api, WaitRhythm rhythm, Look&& look, GoOn&& goOn) {
  if (rhythm.looksFirst && look()) return WaitEnd::Found;
  for (std::uint64_t sleptMs = 0;; sleptMs += rhythm.intervalMs) {
    if (!goOn(sleptMs)) return WaitEnd::Ended;
    api.Sleep(rhythm.intervalMs);
    if (look()) return WaitEnd::Found;
  }
}

}  // namespace device_link
