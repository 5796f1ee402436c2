#include "toolkit/qt/sleep_inhibitor.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QObject>

namespace ui {
namespace {

// Long enough for a busy logind; the update goes on meanwhile.
constexpr int kAnswerTimeoutMs = 25000;

}  // namespace

void SleepInhibitor::Take(const QString& why) {
  if (wanted_) return;
  wanted_ = true;
  const unsigned request = ++generation_;
  QDBusConnection bus = QDBusConnection::systemBus();
  if (!bus.isConnected()) return;  // no system bus: nothing to ask
  QDBusMessage call = QDBusMessage::createMethodCall(
      QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
      QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("Inhibit"));
  call << QStringLiteral("sleep:shutdown:idle") << who_ << why << QStringLiteral("block");
  // No activation: where logind does not run, the bus says so at once.
  call.setAutoStartService(false);
  auto* watcher =
      new QDBusPendingCallWatcher(bus.asyncCall(call, kAnswerTimeoutMs), answers_.get());
  QObject::connect(watcher, &QDBusPendingCallWatcher::finished, answers_.get(),
                   [this, request](QDBusPendingCallWatcher* answered) {
                     const QDBusPendingReply<QDBusUnixFileDescriptor> reply = *answered;
                     // An error (no logind, refused) leaves the machine as it was.
                     if (wanted_ && request == generation_ && reply.isValid())
                       held_ = reply.value();
                     answered->deleteLater();
                   });
}

void SleepInhibitor::Release() {
  wanted_ = false;
  ++generation_;
  held_ = QDBusUnixFileDescriptor();  // closes our copy: logind lets the machine sleep again
}

}  // namespace ui
