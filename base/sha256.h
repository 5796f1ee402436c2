// SHA-256 of a byte string (FIPS 180-4), as lower-case hex: what a factory log records of the
// image every unit was sent, so a line can be matched to a release file.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace base {

std::string Sha256Hex(std::span<const std::uint8_t> bytes);

}  // namespace base
