// Text a device chose (its manufacturer, product and serial strings) made safe to show on a
// terminal. A device may put anything in them: ESC ] 0 ; ... BEL retitles the terminal, ESC [ 2K
// erases a line, a line break forges a line of a factory log, and the one-byte text rule turns
// an ordinary U+041B into ESC. So every control character is shown escaped, never sent:
//   C0 (U+0000 to U+001F, ESC among them) and DEL   as \xHH      ESC -> \x1B, LF -> \x0A
//   C1 (U+0080 to U+009F)                            as \u{HH}    CSI -> \u{9B}
//   a byte that is not part of well-formed UTF-8     as \xHH      (always 80 or above)
// Everything else passes as it is, a backslash too. JSON output needs none of this: its strings
// are escaped by its own rule (json_line.h).
#pragma once

#include <string>
#include <string_view>

namespace cli {

std::string SafeText(std::string_view utf8);

}  // namespace cli
