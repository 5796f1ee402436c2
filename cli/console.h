// What a console program needs of the machine it runs on, made once in main: the device, the
// code page, the timer, the program's folder, what can be said of a device that would not open,
// the interrupt (Ctrl+C, and on Windows the console's close), the two output streams and a
// clock. The simulator provides one for the tests.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "device_link/code_page.h"
#include "device_link/device_list.h"
#include "device_link/hid_api.h"
#include "update_protocol/firmware_transfer.h"

namespace cli {

// Ctrl+C, SIGTERM and SIGHUP, and on Windows the console's close: asked at every pass over
// what the user did, between two reports.
class InterruptRequest {
 public:
  virtual ~InterruptRequest() = default;
  virtual bool Requested() const = 0;
};

class Console {
 public:
  virtual ~Console() = default;

  // Each is asked for once, by the one run of the program.
  virtual std::unique_ptr<hid::HidApi> TakeHid() = 0;
  virtual std::unique_ptr<device_link::CodePage> TakeCodePage() = 0;
  virtual std::unique_ptr<update_protocol::TimerPrecision> TakeTimer() = 0;
  virtual std::filesystem::path ProgramFolder() const = 0;
  virtual const device_link::OpenProblems& OpenProblems() const = 0;
  // What a user who may not open a served device can do about it, in one sentence.
  virtual std::string NoAccessHelp() const = 0;

  virtual const InterruptRequest& Interrupt() const = 0;

  // From BeginBusy to EndBusy an update runs that must not be cut short: the console keeps
  // the machine awake and the session from ending under it, where the system allows.
  virtual void BeginBusy(std::string_view /*reason*/) {}
  virtual void EndBusy() {}

  // UTF-8 text; the console turns it into what the stream needs.
  virtual void Out(std::string_view text) = 0;
  virtual void Err(std::string_view text) = 0;
  // Whether the error stream is a terminal, where the bar is drawn in place, and its width in
  // columns (80 where it cannot be told).
  virtual bool ErrIsTerminal() const = 0;
  virtual int TerminalColumns() const { return kDefaultColumns; }
  static constexpr int kDefaultColumns = 80;
  // Milliseconds on a clock that never goes back.
  virtual std::uint64_t NowMs() const = 0;
  // The time of day, in milliseconds since 1970 UTC: for the factory log.
  virtual std::int64_t UnixTimeMs() const = 0;
};

}  // namespace cli
