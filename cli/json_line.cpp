/*
 * Builds one JSON object as a line of text, member by member. JsonString quotes keys and text
 * values and replaces bytes that are not well-formed UTF-8, so device strings with stray bytes
 * still give valid JSON. The constructor writes the event member first, and the other methods
 * append to the same text and return the object for chaining.
 */
#include "cli/json_line.h"

#include <array>
#include <cstdio>

namespace cli {
namespace {

// The length of the well-formed UTF-8 sequence at the start of `text`, or 0.
std::size_t Utf8Sequence(std::string_view text) {
  // Reads the first byte unchecked, so the text must not be empty.
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(0);
  std::size_t length = 0;
  std::uint32_t code = 0;
  if (lead < 0x80) return 1;
  // C0 and C1 could only begin overlong forms, and leads above F4 only codes past 10FFFF.
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    code = lead & 0x1Fu;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    code = lead & 0x0Fu;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    code = lead & 0x07u;
  } else {
    return 0;
  }
  if (text.size() < length) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(i) & 0xC0u) != 0x80u) return 0;
    code = (code << 6) | (byte(i) & 0x3Fu);
  }
  // E0 9F BF decodes to 7FF, which fits in two bytes, so it is refused; ED A0 80 gives D800, a
  // surrogate.
  const bool overlong = (length == 3 && code < 0x800) || (length == 4 && code < 0x10000);
  const bool surrogate = code >= 0xD800 && code <= 0xDFFF;
  if (overlong || surrogate || code > 0x10FFFF) return 0;
  return length;
}

}  // namespace

std::string JsonString(std::string_view text) {
  std::string out = "\"";
  while (!text.empty()) {
    const std::size_t length = Utf8Sequence(text);
    if (length == 0) {
      // Drops one byte and tries again at the next, so a broken sequence cannot swallow a quote
      // after it: E2 82 followed by a quote gives two replacement characters and an escaped quote.
      out += "\xEF\xBF\xBD";
      text.remove_prefix(1);
      continue;
    }
    const char c = text[0];
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\t') {
      out += "\\t";
    } else if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
      std::array<char, 8> escaped{};
      std::snprintf(escaped.data(), escaped.size(), "\\u%04x", static_cast<unsigned>(c));
      out += escaped.data();
    } else {
      out.append(text.substr(0, length));
    }
    text.remove_prefix(length);
  }
  return out + "\"";
}

// The brace stays open for the members that follow.
JsonLine::JsonLine(std::string_view event) : text_("{\"event\":" + JsonString(event)) {}

// The leading comma needs no check, as the event member is already there.
void JsonLine::Key(std::string_view key) { text_ += "," + JsonString(key) + ":"; }

JsonLine& JsonLine::Text(std::string_view key, std::string_view value) {
  Key(key);
  text_ += JsonString(value);
  return *this;
}

// An absent value becomes null, while an empty one stays an empty string.
JsonLine& JsonLine::MaybeText(std::string_view key, const std::optional<std::string>& value) {
  return value ? Text(key, std::string_view(*value)) : Null(key);
}

JsonLine& JsonLine::Number(std::string_view key, std::int64_t value) {
  Key(key);
  text_ += std::to_string(value);
  return *this;
}

JsonLine& JsonLine::Flag(std::string_view key, bool value) {
  Key(key);
  text_ += value ? "true" : "false";
  return *this;
}

JsonLine& JsonLine::Null(std::string_view key) {
  Key(key);
  text_ += "null";
  return *this;
}

// The value goes in unescaped, so it must be one complete JSON value.
JsonLine& JsonLine::Raw(std::string_view key, std::string_view json) {
  Key(key);
  text_ += json;
  return *this;
}

}  // namespace cli
