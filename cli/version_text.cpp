#include "cli/version_text.h"

#include "program_settings.h"

namespace cli {

std::string VersionText(std::string_view command) {
  using namespace program_settings;
  std::string text = std::string(command) + " " + std::string(kVersion) + "\n";
  text += std::string(kProductName) + " " + std::string(kVersion) + ", by " +
          std::string(kCompany) + "\n";
  if (!kHomepage.empty()) text += "Home page: " + std::string(kHomepage) + "\n";
  if (!kBugReport.empty()) text += "Report problems to " + std::string(kBugReport) + "\n";
  return text;
}

}  // namespace cli
