// Where a Linux program looks for its firmware image when it has been copied into a folder of
// the user's own, the way the manual pages show to update without writing under /usr.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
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

void WriteImage(const fs::path& path, std::size_t bytes) {
  std::ofstream(path, std::ios::binary) << std::string(bytes, '\x5A');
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

// Without /proc (a minimal container, a chroot) the folder comes from the name the program was
// started by, never from the working folder, and the image is not read: the file behind its
// name cannot be reopened without /proc, and it is never opened by name a second time. Each
// case runs in a mount namespace of its own with an empty tmpfs over /proc.
class WithoutProc : public CopiedProgram {
 protected:
  void SetUp() override {
    CopiedProgram::SetUp();
    const std::string unshare = ::geteuid() == 0 ? "unshare -m" : "unshare -rm";
    if (std::system((unshare + " sh -c 'mount -t tmpfs none /proc' 2>/dev/null").c_str()) != 0)
      GTEST_SKIP() << "no mount namespace can be made here (" << unshare << ")";
    prefix = unshare + " sh -c 'mount -t tmpfs none /proc && test ! -e /proc/self && ";
    // An image beside the program, and a decoy in the folder it is started from.
    WriteImage(own / "Zuzev.bin", 400);
    fs::create_directories(work);
  }
  // Runs `command` in the namespace, from the working folder.
  std::string Run(const std::string& command) {
    return Output(prefix + "cd " + Quoted(work) + " && " + command + "'");
  }
  std::string prefix;
  const fs::path work = fs::canonical(temp.Path()) / "working";
};

TEST_F(WithoutProc, TheFolderIsTheProgramsByTheNameItWasStartedBy) {
  EXPECT_EQ(Run("\"" + copy.string() + "\""), own.string());
  EXPECT_EQ(Run("../\"my firmware\"/Zuzev"), own.string());
  // Found through PATH: the shell starts it by the whole name it found.
  EXPECT_EQ(Run("PATH=\"" + own.string() + "\":$PATH Zuzev"), own.string());
}

TEST_F(WithoutProc, TheImageIsRefusedAndNothingInTheWorkingFolderIsTouched) {
  WriteImage(work / "Zuzev.bin", 400);
  EXPECT_EQ(Run("\"" + copy.string() + "\" Zuzev.bin"), own.string() + "\nunreadable");
  // Started by a name that leads nowhere without /proc (a descriptor's, as fexecve starts a
  // program): no folder at all, and the image in the working folder is not the program's.
  fs::remove(work / "Zuzev.bin");
  EXPECT_EQ(Run("python3 -c \"import os; fd = os.open(\\\"" + copy.string() +
                "\\\", os.O_RDONLY); os.execve(fd, [\\\"Zuzev\\\", \\\"Zuzev.bin\\\"], {})\""),
            "\nunreadable");
  EXPECT_FALSE(fs::exists(work / "Zuzev.bin"));
}

}  // namespace
