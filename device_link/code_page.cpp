/*
 * Maps each input byte to one code point, through a table for 0x80 to 0x9F and unchanged
 * elsewhere, and appends it to the result as one to three UTF-8 bytes.
 */
#include "device_link/code_page.h"

#include <array>
#include <cstdint>

namespace device_link {
namespace {

// Codes 0x80 to 0x9F of Windows-1252; the rest of 0xA0 to 0xFF equals Latin-1.
constexpr std::array<char32_t, 32> kHighControls = {
    0x20AC, 0xFFFD, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0xFFFD, 0x017D, 0xFFFD, 0xFFFD, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0xFFFD, 0x017E, 0x0178};

// No four-byte form is needed, as the largest code point that arrives is the table's 0xFFFD.
// 0x20AC, for example, becomes E2 82 AC.
void AppendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

}  // namespace

std::string Windows1252CodePage::ToUtf8(std::string_view singleByteText) const {
  std::string out;
  out.reserve(singleByteText.size() * 2);
  for (char ch : singleByteText) {
    // Where char is signed, codes from 0x80 up would be negative without this cast and miss the
    // table.
    const auto code = static_cast<std::uint8_t>(ch);
    const char32_t c = (code >= 0x80 && code < 0xA0) ? kHighControls[code - 0x80] : code;
    AppendUtf8(out, c);
  }
  return out;
}

}  // namespace device_link
