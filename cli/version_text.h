#pragma once

#include <string>
#include <string_view>

namespace cli {

// What `--version` prints: the command and the version, the product and who ships it, the
// home page and where to report problems, each on a line of its own, as the build names them.
std::string VersionText(std::string_view command);

}  // namespace cli
