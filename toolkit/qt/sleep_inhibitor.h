// Keeps the machine from sleeping while an update runs, through logind: a "block" inhibitor
// for sleep, shutdown and idle, held as the file descriptor logind hands out and let go by
// closing it. Asked of the system bus without waiting: a desktop whose logind answers late,
// or a machine without logind, never holds the update up.
#pragma once

#include <QDBusUnixFileDescriptor>
#include <QObject>
#include <QString>

#include <memory>
#include <utility>

namespace ui {

class SleepInhibitor {
 public:
  // `who` names the program to whoever lists the inhibitors (systemd-inhibit --list).
  explicit SleepInhibitor(QString who) : who_(std::move(who)) {}
  ~SleepInhibitor() = default;
  SleepInhibitor(const SleepInhibitor&) = delete;
  SleepInhibitor& operator=(const SleepInhibitor&) = delete;

  // Asks logind for the inhibitor, saying `why`; the answer is taken at an event pass.
  void Take(const QString& why);
  // Lets it go at once, or as soon as an answer still on its way arrives.
  void Release();

 private:
  QString who_;
  // Owns the answers on their way: one still coming when the inhibitor goes is dropped, and
  // its descriptor closed, with them.
  std::unique_ptr<QObject> answers_ = std::make_unique<QObject>();
  // Counts the requests: an answer to one that was released since is closed unheld.
  unsigned generation_ = 0;
  bool wanted_ = false;
  QDBusUnixFileDescriptor held_;
};

}  // namespace ui
