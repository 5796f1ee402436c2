// Feeds arbitrary bytes to the report-descriptor parser and checks what must hold for any
// input; a broken invariant aborts so the fuzzer keeps the input.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <initializer_list>
#include <span>

#include "device_link/platform/report_descriptor.h"

namespace {

void Require(bool condition) {
  if (!condition) std::abort();
}

// A length is either absent or holds the ID byte plus at least one byte of payload.
void CheckLengths(const hid::ReportLengths& l) {
  for (const std::uint16_t length : {l.input, l.output, l.feature}) {
    Require(length == 0 || length >= 2);
  }
}

void CheckCovers(const hid::ReportLengths& largest, const hid::ReportLengths& l) {
  Require(largest.input >= l.input && largest.output >= l.output && largest.feature >= l.feature);
}

void CheckInfo(const hid::DescriptorInfo& info, std::size_t inputSize) {
  if (!info.ok()) {
    Require(info.error != hid::ParseError::kNone);
    Require(info.collections.empty());
    Require(info.largest == hid::ReportLengths{});
    return;
  }
  Require(info.error == hid::ParseError::kNone);
  Require(!info.collections.empty());
  Require(info.collections.size() <= hid::kMaxTopLevelCollections);
  // A collection takes at least a Collection and an End Collection byte.
  Require(info.collections.size() * 2 <= inputSize);

  hid::ReportLengths maxima;
  for (const hid::CollectionLengths& c : info.collections) {
    CheckLengths(c.lengths);
    CheckCovers(info.largest, c.lengths);
    maxima = {std::max(maxima.input, c.lengths.input), std::max(maxima.output, c.lengths.output),
              std::max(maxima.feature, c.lengths.feature)};
  }
  // largest is exactly the maximum, not just an upper bound.
  Require(info.largest == maxima);
}

bool SameResult(const hid::DescriptorInfo& a, const hid::DescriptorInfo& b) {
  return a.error == b.error && a.collections == b.collections && a.largest == b.largest;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> bytes(data, size);
  const hid::DescriptorInfo info = hid::ParseReportDescriptor(bytes);
  CheckInfo(info, size);

  // No hidden state: the same bytes give the same answer.
  Require(SameResult(info, hid::ParseReportDescriptor(bytes)));
  return 0;
}
