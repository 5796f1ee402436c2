/*
 * Lays out the two feature reports as bytes: a lead byte at offset 0, the payload from offset 1,
 * zeros behind it. Callers test the length with FitsEntryReport or FitsDataReport first.
 */
#include "update_protocol/reports.h"

#include <algorithm>
#include <cassert>

namespace update_protocol {

std::vector<std::uint8_t> MakeReportBuffer(std::size_t programBufferBytes,
                                           std::int16_t featureReportLength) {
  // A negative length cast straight to size_t would ask for a huge buffer, so it counts as 0. With
  // 64 program bytes and a report of 41 the buffer has 64; with 0 it has 41.
  const std::size_t report = featureReportLength > 0 ? std::size_t(featureReportLength) : 0;
  return std::vector<std::uint8_t>(std::max(programBufferBytes, report), 0);
}

std::vector<std::uint8_t> BootloaderEntryReport(std::int16_t featureReportLength,
                                                const std::array<std::uint8_t, 3>& guard,
                                                std::size_t programBufferBytes) {
  assert(FitsEntryReport(featureReportLength));
  std::vector<std::uint8_t> buffer = MakeReportBuffer(programBufferBytes, featureReportLength);
  buffer[0] = kEntryReportId;
  std::copy(guard.begin(), guard.end(), buffer.begin() + 1);
  return buffer;
}

void FillFirmwareDataReport(std::span<std::uint8_t> buffer, std::uint8_t leadByte,
                            const FirmwareRecord& record) {
  assert(buffer.size() >= 1 + kRecordBytes);
  buffer[0] = leadByte;
  std::copy(record.begin(), record.end(), buffer.begin() + 1);
}

}  // namespace update_protocol
