// Device strings are shown by the low byte of each UTF-16 code unit, read as a code of the
// system's single-byte code page. This turns such codes into UTF-8 for the window toolkit.
#pragma once

#include <string>
#include <string_view>

namespace device_link {

class CodePage {
 public:
  virtual ~CodePage() = default;
  // Each char of the input is one code, 1 to 255.
  virtual std::string ToUtf8(std::string_view singleByteText) const = 0;
};

// Windows-1252, the Western European code page: used wherever the system has no ANSI code
// page of its own. Its five unassigned codes show as U+FFFD.
class Windows1252CodePage final : public CodePage {
 public:
  std::string ToUtf8(std::string_view singleByteText) const override;
};

}  // namespace device_link
