/*
 * Walks the text from the front, one UTF-8 sequence at a time, copying ordinary ones and escaping
 * the rest.
 */
#include "cli/safe_text.h"

#include <array>
#include <cstdio>
#include <optional>

#include "base/text.h"

namespace cli {
namespace {

std::string Escaped(const char* format, unsigned value) {
  std::array<char, 8> text{};
  std::snprintf(text.data(), text.size(), format, value);
  return text.data();
}

}  // namespace

std::string SafeText(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  while (!utf8.empty()) {
    const std::optional<base::Utf8Sequence> sequence = base::Utf8SequenceAt(utf8);
    if (!sequence) {
      out += Escaped("\\x%02X", static_cast<unsigned char>(utf8[0]));
      utf8.remove_prefix(1);
      continue;
    }
    const char32_t code = sequence->code;
    // Tests the decoded code point, not bytes: U+041B contains the byte 0x9B yet passes unchanged.
    if (code < 0x20 || code == 0x7F)
      out += Escaped("\\x%02X", static_cast<unsigned>(code));
    else if (code >= 0x80 && code <= 0x9F)
      out += Escaped("\\u{%02X}", static_cast<unsigned>(code));
    else
      out.append(utf8.substr(0, sequence->length));
    utf8.remove_prefix(sequence->length);
  }
  return out;
}

}  // namespace cli
