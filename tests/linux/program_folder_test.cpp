// Where a Linux program looks for its firmware image when it has been copied into a folder of
// the user's own, the way the manual pages show to update without writing under /usr.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <string>

#include "tests/support/temp_folder.h"

namespace {

namespace fs = std::filesystem;

// Runs a shell command line and returns its standard output without the last newline.
std::string Output(const std::string& command) {
  std::string out;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return out;
  std::array<char, 512> chunk{};
  while (std::fgets(chunk.data(), static_cast<int>(chunk.size()), pipe) != nullptr)
    out += chunk.data();
  const int status = ::pclose(pipe);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << command;
  if (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

std::string Quoted(const fs::path& path) { return "'" + path.string() + "'"; }

class CopiedProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(own);
    fs::copy_file(PROGRAM_FOLDER_PROBE, copy);
  }
  testing_support::TempFolder temp;
  const fs::path own = fs::canonical(temp.Path()) / "my firmware";
  const fs::path copy = own / "Zuzev";
};

TEST_F(CopiedProgram, LooksBesideTheCopyWhereverItIsStartedFrom) {
  EXPECT_EQ(Output("cd / && " + Quoted(copy)), own.string());
  EXPECT_EQ(Output("cd " + Quoted(own.parent_path()) + " && './my firmware/Zuzev'"), own.string());
  EXPECT_EQ(Output("cd " + Quoted(own) + " && ./Zuzev"), own.string());
}

TEST_F(CopiedProgram, ALinkToTheProgramLooksBesideTheRealFileNotBesideTheLink) {
  const fs::path elsewhere = temp.Path() / "links";
  fs::create_directories(elsewhere);
  fs::create_symlink(copy, elsewhere / "Zuzev");
  EXPECT_EQ(Output("cd / && " + Quoted(elsewhere / "Zuzev")), own.string());
}

}  // namespace
