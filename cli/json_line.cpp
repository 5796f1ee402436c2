#include "cli/json_line.h"

#include <array>
#include <cstdio>

#include "base/text.h"

namespace cli {

std::string JsonString(std::string_view text) {
  std::string out = "\"";
  while (!text.empty()) {
    const auto sequence = base::Utf8SequenceAt(text);
    if (!sequence) {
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
      out.append(text.substr(0, sequence->length));
    }
    text.remove_prefix(sequence->length);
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
