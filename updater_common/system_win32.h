// What every Windows program of the project sets up and asks of the system, with a window or
// on a console: the library search kept in the system directory, the timer's precision, the
// folder of the running program.
#pragma once

#include <filesystem>
#include <memory>

#include "update_protocol/firmware_transfer.h"

namespace updater {

// Libraries loaded from here on by name come from the system directory only, never from the
// folder that holds the program (often a download folder, where anything may lie). Windows 7
// without the update that brings SetDefaultDllDirectories keeps the program's folder first for
// the libraries Windows itself loads later: there only the current directory goes, and the
// program's own loads take the system directory by full path (win32_library::SystemLibrary).
void KeepLibrarySearchInSystemDirectory();

// timeBeginPeriod(1) while raised, from winmm.dll of the system directory.
std::unique_ptr<update_protocol::TimerPrecision> MakeMultimediaTimerPrecision();

// The folder of the running program, however long its path.
std::filesystem::path ProgramFolder();

}  // namespace updater
