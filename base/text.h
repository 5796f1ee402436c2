// Reading text that comes from outside, byte by byte and bounds-checked: hexadecimal digits
// (the IDs in an interface path or in sysfs, a USB version) and UTF-8 (device strings, the
// console's output). Each rule is written here once, for every layer above.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace base {

// The value of 1 to 8 hexadecimal digits, in either case; nullopt for anything else (an empty
// text, a sign, a space, a "0x").
std::optional<std::uint32_t> HexValue(std::string_view digits);

struct Utf8Sequence {
  char32_t code = 0;
  std::size_t length = 0;  // in bytes, 1 to 4
};

// The well-formed UTF-8 sequence at the start of `bytes`: no overlong form, no surrogate,
// nothing above U+10FFFF, no sequence cut short. Nullopt when there is none.
std::optional<Utf8Sequence> Utf8SequenceAt(std::string_view bytes);

}  // namespace base
