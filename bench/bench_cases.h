// The benchmark cases both benchmark programs register: whole update sequences of the largest
// image in some window, and the bare feature-report loop of the same count.
#pragma once

#include "bench/bench_device.h"

namespace bench {

// "BM_Sequence/<program>/<window>" for both programs. Counters, per transfer: records,
// us_per_record, bare_us_per_record (the bare loop of the same count, timed right after each
// sequence in the same run), overhead_us_per_record (the difference), virtual_s (the pauses
// the simulated clock stood in for), and, where the window can count them, bar_paints and
// bar_px (the bar's full width on screen).
void RegisterSequenceCases(WindowKind& windows, double dpi);

// "BM_SetFeatureOnly/<program>": the bare loop alone, with us_per_record.
void RegisterBareLoopCases();

}  // namespace bench
