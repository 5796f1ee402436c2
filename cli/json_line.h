// One JSON object on one line, written field by field in the order given.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace cli {

class JsonLine {
 public:
  explicit JsonLine(std::string_view event);

  JsonLine& Text(std::string_view key, std::string_view value);
  JsonLine& MaybeText(std::string_view key,
                      const std::optional<std::string>& value);  // null if none
  JsonLine& Number(std::string_view key, std::int64_t value);
  JsonLine& Flag(std::string_view key, bool value);
  JsonLine& Null(std::string_view key);
  // A value already written as JSON (an object made by another JsonLine's Object()).
  JsonLine& Raw(std::string_view key, std::string_view json);

  // The object without a line end, to nest it.
  std::string Object() const { return text_ + "}"; }
  std::string Line() const { return text_ + "}\n"; }

 private:
  void Key(std::string_view key);
  std::string text_;
};

// A JSON string literal; bytes that are not UTF-8 become U+FFFD.
std::string JsonString(std::string_view text);

}  // namespace cli
