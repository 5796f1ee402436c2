// Parses a HID report descriptor into the report lengths the host stack uses for each
// top-level collection (TLC), so that report buffers can be sized the same way on every
// platform. The bytes come from the device and are treated as hostile.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace hid {

// Report lengths in bytes, the report ID byte included (also when the descriptor declares
// no report ID). 0 means the collection has no report of that type.
struct ReportLengths {
  std::uint16_t input = 0;
  std::uint16_t output = 0;
  std::uint16_t feature = 0;

  friend bool operator==(const ReportLengths&, const ReportLengths&) = default;
};

struct CollectionLengths {
  std::uint16_t usagePage = 0;
  std::uint16_t usage = 0;
  ReportLengths lengths;

  friend bool operator==(const CollectionLengths&, const CollectionLengths&) = default;
};

// Why a descriptor was rejected.
enum class ParseError : std::uint8_t {
  kNone,
  kTruncated,             // an item inside a collection runs past the end of the bytes
  kUnbalancedCollection,  // End Collection without a Collection, or a collection left open
  kPushOverflow,          // more than kMaxPushDepth nested Push items
  kPopUnderflow,          // Pop without a matching Push
  kInvalidReportId,       // Report ID 0 or above 255
  kReportTooLong,         // a report would be longer than 65535 bytes
  kTooManyCollections,    // more than kMaxTopLevelCollections TLCs
  kNoCollection,          // no top-level collection at all
};

inline constexpr std::size_t kMaxPushDepth = 16;
inline constexpr std::size_t kMaxTopLevelCollections = 256;

struct DescriptorInfo {
  // kNone exactly when the descriptor was accepted; nothing parsed yet has no collection.
  ParseError error = ParseError::kNoCollection;
  // One entry per top-level collection, in descriptor order.
  std::vector<CollectionLengths> collections;
  // Each length's maximum over all TLCs: what one node carrying the whole interface needs.
  ReportLengths largest;

  bool ok() const { return error == ParseError::kNone; }
};

// Per TLC and report type, the length is the largest report over all report IDs used in that
// TLC: every field counts (constant padding too), bits are rounded up to whole bytes, plus one
// byte for the report ID.
//
// Malformed input:
// - When ok() is false, collections is empty and largest is all zero; error says why.
// - An item that runs past the end ends parsing. Inside a collection that rejects the
//   descriptor; after the last End Collection the rest is treated as trailing junk.
// - Input, Output and Feature items outside any collection belong to no TLC and are ignored.
// - Any collection at nesting depth 0 is a TLC, whatever its collection type.
// - Long items are skipped; reserved item types and unknown tags are ignored.
// - A field with zero bits (Report Size or Report Count 0) does not create a report.
// - Fields before the first Report ID item of a descriptor that uses report IDs go to ID 0.
// - Unbalanced Push at the end is harmless and accepted.
DescriptorInfo ParseReportDescriptor(std::span<const std::uint8_t> bytes);

}  // namespace hid
