#include "device_link/platform/report_descriptor.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <utility>

namespace hid {
namespace {

// Item prefix byte: bits 0-1 data size code, bits 2-3 type, bits 4-7 tag.
constexpr std::uint8_t kLongItemPrefix = 0xFE;
constexpr std::size_t kLongItemHeaderSize = 3;  // prefix, data size, long tag

enum class ItemType : std::uint8_t { kMain = 0, kGlobal = 1, kLocal = 2, kReserved = 3, kLong };

namespace main_tag {
constexpr std::uint8_t kInput = 0x8;
constexpr std::uint8_t kOutput = 0x9;
constexpr std::uint8_t kCollection = 0xA;
constexpr std::uint8_t kFeature = 0xB;
constexpr std::uint8_t kEndCollection = 0xC;
}  // namespace main_tag

namespace global_tag {
constexpr std::uint8_t kUsagePage = 0x0;
constexpr std::uint8_t kReportSize = 0x7;
constexpr std::uint8_t kReportId = 0x8;
constexpr std::uint8_t kReportCount = 0x9;
constexpr std::uint8_t kPush = 0xA;
constexpr std::uint8_t kPop = 0xB;
}  // namespace global_tag

namespace local_tag {
constexpr std::uint8_t kUsage = 0x0;
}  // namespace local_tag

constexpr std::size_t kReportIdCount = 256;  // index 0: fields sent without a report ID
constexpr std::uint32_t kMaxReportBytes = 65535;
// Largest payload (report ID byte excluded) whose length still fits in 16 bits.
constexpr std::uint32_t kMaxPayloadBits = (kMaxReportBytes - 1) * 8;

struct Item {
  ItemType type = ItemType::kMain;
  std::uint8_t tag = 0;
  std::uint8_t dataSize = 0;  // 0, 1, 2 or 4 for short items
  std::uint32_t data = 0;     // little-endian, unsigned
};

enum class ReadStatus : std::uint8_t { kItem, kEnd, kTruncated };

// Walks the items of a descriptor without ever reading past its end.
class ItemReader {
 public:
  explicit ItemReader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

  ReadStatus Next(Item& item) {
    if (pos_ == bytes_.size()) return ReadStatus::kEnd;
    const std::size_t remaining = bytes_.size() - pos_;
    const std::uint8_t prefix = bytes_[pos_];
    if (prefix == kLongItemPrefix) return SkipLongItem(item, remaining);

    const std::uint8_t sizeCode = prefix & 0x3;
    const std::size_t dataSize = sizeCode == 3 ? 4 : sizeCode;
    if (1 + dataSize > remaining) return ReadStatus::kTruncated;
    item.type = static_cast<ItemType>((prefix >> 2) & 0x3);
    item.tag = static_cast<std::uint8_t>(prefix >> 4);
    item.dataSize = static_cast<std::uint8_t>(dataSize);
    item.data = ReadLittleEndian(pos_ + 1, dataSize);
    pos_ += 1 + dataSize;
    return ReadStatus::kItem;
  }

 private:
  // Long items carry nothing that affects report lengths; only their size matters.
  ReadStatus SkipLongItem(Item& item, std::size_t remaining) {
    if (remaining < kLongItemHeaderSize) return ReadStatus::kTruncated;
    const std::size_t dataSize = bytes_[pos_ + 1];
    if (kLongItemHeaderSize + dataSize > remaining) return ReadStatus::kTruncated;
    item = Item{.type = ItemType::kLong};
    pos_ += kLongItemHeaderSize + dataSize;
    return ReadStatus::kItem;
  }

  std::uint32_t ReadLittleEndian(std::size_t offset, std::size_t count) const {
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < count; ++i) {
      value |= static_cast<std::uint32_t>(bytes_[offset + i]) << (8 * i);
    }
    return value;
  }

  std::span<const std::uint8_t> bytes_;
  std::size_t pos_ = 0;
};

// The global items that matter for lengths and collection usages; Push/Pop save and restore it.
struct GlobalState {
  std::uint16_t usagePage = 0;
  std::uint32_t reportSize = 0;
  std::uint32_t reportCount = 0;
  std::uint8_t reportId = 0;
};

enum ReportType : std::uint8_t { kInput = 0, kOutput = 1, kFeature = 2, kReportTypeCount = 3 };

// Payload bits per report type and report ID of the TLC being parsed. Fixed size, so a
// descriptor with many IDs or collections cannot make it grow.
class ReportBits {
 public:
  // Returns false when the report would no longer fit in 16 bits of length.
  bool Add(ReportType type, std::uint8_t reportId, std::uint64_t bits) {
    std::uint32_t& total = bits_[type][reportId];
    if (bits > kMaxPayloadBits - total) return false;
    total += static_cast<std::uint32_t>(bits);
    return true;
  }

  std::uint16_t LongestReportBytes(ReportType type) const {
    const auto& perId = bits_[type];
    const std::uint32_t maxBits = *std::max_element(perId.begin(), perId.end());
    if (maxBits == 0) return 0;
    return static_cast<std::uint16_t>((maxBits + 7) / 8 + 1);
  }

  void Clear() {
    for (auto& perId : bits_) perId.fill(0);
  }

 private:
  std::array<std::array<std::uint32_t, kReportIdCount>, kReportTypeCount> bits_{};
};

ReportLengths Max(const ReportLengths& a, const ReportLengths& b) {
  return {std::max(a.input, b.input), std::max(a.output, b.output), std::max(a.feature, b.feature)};
}

class Parser {
 public:
  DescriptorInfo Parse(std::span<const std::uint8_t> bytes) {
    ItemReader reader(bytes);
    Item item;
    for (;;) {
      const ReadStatus status = reader.Next(item);
      if (status == ReadStatus::kEnd) break;
      if (status == ReadStatus::kTruncated) {
        if (collectionDepth_ > 0) return Reject(ParseError::kTruncated);
        break;  // junk after the last End Collection
      }
      if (const ParseError error = Handle(item); error != ParseError::kNone) return Reject(error);
    }
    if (collectionDepth_ > 0) return Reject(ParseError::kUnbalancedCollection);
    if (info_.collections.empty()) return Reject(ParseError::kNoCollection);
    info_.error = ParseError::kNone;
    return std::move(info_);
  }

 private:
  ParseError Handle(const Item& item) {
    switch (item.type) {
      case ItemType::kMain:
        return HandleMain(item);
      case ItemType::kGlobal:
        return HandleGlobal(item);
      case ItemType::kLocal:
        HandleLocal(item);
        return ParseError::kNone;
      case ItemType::kReserved:
      case ItemType::kLong:
        return ParseError::kNone;
    }
    return ParseError::kNone;
  }

  ParseError HandleMain(const Item& item) {
    ParseError error = ParseError::kNone;
    switch (item.tag) {
      case main_tag::kInput:
        error = AddField(kInput);
        break;
      case main_tag::kOutput:
        error = AddField(kOutput);
        break;
      case main_tag::kFeature:
        error = AddField(kFeature);
        break;
      case main_tag::kCollection:
        error = OpenCollection();
        break;
      case main_tag::kEndCollection:
        error = CloseCollection();
        break;
      default:
        break;
    }
    // Local items describe only the next main item.
    ClearLocals();
    return error;
  }

  ParseError HandleGlobal(const Item& item) {
    switch (item.tag) {
      case global_tag::kUsagePage:
        global_.usagePage = static_cast<std::uint16_t>(item.data);
        break;
      case global_tag::kReportSize:
        global_.reportSize = item.data;
        break;
      case global_tag::kReportCount:
        global_.reportCount = item.data;
        break;
      case global_tag::kReportId:
        if (item.data == 0 || item.data >= kReportIdCount) return ParseError::kInvalidReportId;
        global_.reportId = static_cast<std::uint8_t>(item.data);
        break;
      case global_tag::kPush:
        if (pushDepth_ == kMaxPushDepth) return ParseError::kPushOverflow;
        pushed_[pushDepth_++] = global_;
        break;
      case global_tag::kPop:
        if (pushDepth_ == 0) return ParseError::kPopUnderflow;
        global_ = pushed_[--pushDepth_];
        break;
      default:
        break;
    }
    return ParseError::kNone;
  }

  void HandleLocal(const Item& item) {
    // A collection takes the first usage declared before it.
    if (item.tag == local_tag::kUsage && !hasUsage_) {
      hasUsage_ = true;
      usage_ = item;
    }
  }

  void ClearLocals() { hasUsage_ = false; }

  ParseError AddField(ReportType type) {
    if (collectionDepth_ == 0) return ParseError::kNone;  // belongs to no TLC
    const std::uint64_t bits = std::uint64_t{global_.reportSize} * global_.reportCount;
    if (!bits_.Add(type, global_.reportId, bits)) return ParseError::kReportTooLong;
    return ParseError::kNone;
  }

  ParseError OpenCollection() {
    if (collectionDepth_++ > 0) return ParseError::kNone;
    if (info_.collections.size() == kMaxTopLevelCollections) {
      return ParseError::kTooManyCollections;
    }
    current_ = CollectionUsage();
    return ParseError::kNone;
  }

  ParseError CloseCollection() {
    if (collectionDepth_ == 0) return ParseError::kUnbalancedCollection;
    if (--collectionDepth_ > 0) return ParseError::kNone;
    current_.lengths = {bits_.LongestReportBytes(kInput), bits_.LongestReportBytes(kOutput),
                        bits_.LongestReportBytes(kFeature)};
    info_.largest = Max(info_.largest, current_.lengths);
    info_.collections.push_back(current_);
    bits_.Clear();
    return ParseError::kNone;
  }

  // A 4-byte usage carries its own page in the high half; shorter ones use the current page.
  CollectionLengths CollectionUsage() const {
    CollectionLengths collection;
    if (!hasUsage_) {
      collection.usagePage = global_.usagePage;
      return collection;
    }
    collection.usage = static_cast<std::uint16_t>(usage_.data & 0xFFFF);
    collection.usagePage =
        usage_.dataSize == 4 ? static_cast<std::uint16_t>(usage_.data >> 16) : global_.usagePage;
    return collection;
  }

  DescriptorInfo Reject(ParseError error) const {
    DescriptorInfo rejected;
    rejected.error = error;
    return rejected;
  }

  GlobalState global_;
  std::array<GlobalState, kMaxPushDepth> pushed_{};
  std::size_t pushDepth_ = 0;
  std::size_t collectionDepth_ = 0;
  bool hasUsage_ = false;
  Item usage_;
  CollectionLengths current_;
  ReportBits bits_;
  DescriptorInfo info_;
};

}  // namespace

DescriptorInfo ParseReportDescriptor(std::span<const std::uint8_t> bytes) {
  // The parser holds a few kilobytes of per-ID counters; keep them off the caller's stack.
  auto parser = std::make_unique<Parser>();
  return parser->Parse(bytes);
}

}  // namespace hid
