// One whole-program run per fuzz input: either program, on the simulated platform, with a
// hostile world made of the input (fuzz/hostile_world.h) and a user who clicks and closes as
// the input says. Afterwards what must hold for any input is checked; a broken rule is
// written to standard error and aborts, so the fuzzer keeps the input.
//
// Checked on every run:
//  - no simulator contract error; every handle released exactly once, every preparsed data
//    freed, every device information set destroyed, the timer's precision restored;
//  - every feature report is the entry report (its ID, the program's guard, zeros) or a data
//    report carrying record k of the image, zeros after it, with k counting up from record 0
//    on each attempt, and nothing at all is sent when the image has no full record;
//  - the world may write the image file over between and during snapshots: every record of
//    an update (one busy spell of the window, one click) comes from the one version of the
//    image that update took, and no attempt sends more records than that version has;
//  - within an update a new attempt begins only where the one before ended at a refused
//    report (OrvexUpdate's retry); Zuzev makes one pass only, ever;
//  - OrvexUpdate closes its window only after an attempt whose every record was accepted and
//    a search that found its device again; Zuzev closes its window only after sending every
//    record of one version once;
//  - nothing reaches the platform after the window has closed;
//  - the run ends within its virtual time, except where the input lets the device refuse or
//    stay away for ever: Zuzev is held to it whenever the world heals, OrvexUpdate (which
//    retries as long as the device refuses) when the world behaves from the start with at most
//    one served device.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace fuzzing {

// What a run came to, for a person looking at an input.
struct RunSummary {
  std::string program;
  std::size_t fullRecords = 0;
  std::size_t reports = 0;       // feature reports sent
  std::size_t attempts = 0;      // runs of data reports from record 0
  std::size_t imageChanges = 0;  // times the world wrote the image file over
  std::string ending;            // "closed by itself", "closed by the user", "open", "ran away"
};

RunSummary RunOneInput(std::span<const std::uint8_t> input);

}  // namespace fuzzing
