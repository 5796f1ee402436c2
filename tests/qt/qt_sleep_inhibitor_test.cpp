// The Qt window keeps the machine from sleeping while busy: a logind "block" inhibitor taken
// at BeginBusy and let go on every way out. A dbus-daemon of the test's own stands in for the
// system bus, and an object on it for logind's manager; it answers Inhibit with the read end
// of a pipe and keeps the write end, which tells whether anyone still holds the read end.
#include <QApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusUnixFileDescriptor>
#include <QDBusVirtualObject>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTest>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "single_pass_updater/frm_main.h"
#include "toolkit/qt/qt_window.h"

namespace {

const QString kLogin1 = QStringLiteral("org.freedesktop.login1");
const QString kManagerPath = QStringLiteral("/org/freedesktop/login1");
constexpr int kReadyMs = 10000;  // a bound for a hang; each wait ends when its state is there

// What logind's manager does with Inhibit, as far as the window can tell.
class FakeLogind final : public QDBusVirtualObject {
 public:
  struct Call {
    QString what, who, why, mode;
    int writeEnd = -1;
  };
  ~FakeLogind() override {
    for (const Call& call : calls) ::close(call.writeEnd);
  }

  bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
    if (message.interface() != QStringLiteral("org.freedesktop.login1.Manager") ||
        message.member() != QStringLiteral("Inhibit") || message.arguments().size() != 4)
      return false;
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) return false;
    const QList<QVariant> args = message.arguments();
    calls.push_back(
        {args[0].toString(), args[1].toString(), args[2].toString(), args[3].toString(), ends[1]});
    connection.send(message.createReply(QVariant::fromValue(QDBusUnixFileDescriptor(ends[0]))));
    ::close(ends[0]);  // the answer carries its own copy
    return true;
  }
  QString introspect(const QString&) const override { return {}; }

  std::vector<Call> calls;
};

// Whether anyone holds the read end of the pipe whose write end this is.
bool Held(int writeEnd) {
  pollfd end{writeEnd, POLLOUT, 0};
  return ::poll(&end, 1, 0) == 1 && (end.revents & (POLLERR | POLLHUP)) == 0;
}

// How many of this process's descriptors are ends of the pipe (the write end counts one).
int EndsInThisProcess(int writeEnd) {
  struct stat pipe {};
  if (::fstat(writeEnd, &pipe) != 0) return 0;
  int count = 0;
  for (const QFileInfo& fd : QDir(QStringLiteral("/proc/self/fd")).entryInfoList(QDir::System)) {
    struct stat entry {};
    if (::stat(fd.absoluteFilePath().toLocal8Bit().constData(), &entry) == 0 &&
        entry.st_ino == pipe.st_ino && entry.st_dev == pipe.st_dev)
      ++count;
  }
  return count;
}

class QtSleepInhibitorTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    bus_ = std::make_unique<QDBusConnection>(QDBusConnection::connectToBus(
        qEnvironmentVariable("DBUS_SYSTEM_BUS_ADDRESS"), QStringLiteral("fake-logind")));
  }
  static void TearDownTestSuite() {
    QDBusConnection::disconnectFromBus(QStringLiteral("fake-logind"));
    bus_.reset();
  }
  void SetUp() override {
    ASSERT_TRUE(bus_->isConnected()) << "no test bus";
    ASSERT_TRUE(bus_->registerVirtualObject(kManagerPath, &logind_));
    ASSERT_TRUE(bus_->registerService(kLogin1));
  }
  void TearDown() override {
    bus_->unregisterService(kLogin1);
    bus_->unregisterObject(kManagerPath);
  }

  // Waits until logind was asked once more and the window's process holds the answer.
  const FakeLogind::Call* WaitForInhibitor(std::size_t calls) {
    if (!QTest::qWaitFor([&] { return logind_.calls.size() == calls; }, kReadyMs)) return nullptr;
    const FakeLogind::Call& call = logind_.calls.back();
    if (!QTest::qWaitFor([&] { return EndsInThisProcess(call.writeEnd) >= 2; }, kReadyMs))
      return nullptr;
    return &call;
  }
  static bool WaitForRelease(const FakeLogind::Call& call) {
    return QTest::qWaitFor([&] { return !Held(call.writeEnd); }, kReadyMs);
  }

  static std::unique_ptr<QDBusConnection> bus_;
  FakeLogind logind_;
};

std::unique_ptr<QDBusConnection> QtSleepInhibitorTest::bus_;

TEST_F(QtSleepInhibitorTest, BusyHoldsABlockOnSleepShutdownAndIdleUntilEndBusy) {
  ui::QtWindow window(zuzev::Layout(), "Zuzev");
  window.Show();
  for (std::size_t round = 1; round <= 2; ++round) {
    SCOPED_TRACE(round);
    window.BeginBusy("A firmware update is in progress");
    const FakeLogind::Call* call = WaitForInhibitor(round);
    ASSERT_NE(call, nullptr) << "logind was not asked, or its answer not kept";
    EXPECT_EQ(call->what, QStringLiteral("sleep:shutdown:idle"));
    EXPECT_EQ(call->who, QStringLiteral("Zuzev"));
    EXPECT_EQ(call->why, QStringLiteral("A firmware update is in progress"));
    EXPECT_EQ(call->mode, QStringLiteral("block"));
    // The update's own event passes keep it.
    for (int pass = 0; pass < 50; ++pass) window.ProcessPendingEvents();
    EXPECT_TRUE(Held(call->writeEnd)) << "let go while still busy";
    window.EndBusy();
    EXPECT_TRUE(WaitForRelease(*call)) << "still held after EndBusy";
  }
}

TEST_F(QtSleepInhibitorTest, AWindowGoneWhileBusyLetsItGo) {
  auto window = std::make_unique<ui::QtWindow>(zuzev::Layout(), "Zuzev");
  window->BeginBusy("A firmware update is in progress");
  const FakeLogind::Call* call = WaitForInhibitor(1);
  ASSERT_NE(call, nullptr);
  window.reset();
  EXPECT_TRUE(WaitForRelease(*call));
}

TEST_F(QtSleepInhibitorTest, AnAnswerThatArrivesAfterEndBusyIsNotKept) {
  ui::QtWindow window(zuzev::Layout(), "Zuzev");
  window.BeginBusy("A firmware update is in progress");
  window.EndBusy();  // before any event pass: the answer is still on its way
  ASSERT_TRUE(QTest::qWaitFor([&] { return logind_.calls.size() == 1; }, kReadyMs));
  EXPECT_TRUE(WaitForRelease(logind_.calls.back()));
}

TEST_F(QtSleepInhibitorTest, WithoutLogindTheWindowAsksNothingMoreAndWorksOn) {
  bus_->unregisterService(kLogin1);
  ui::QtWindow window(zuzev::Layout(), "Zuzev");
  window.Show();
  window.BeginBusy("A firmware update is in progress");
  // The bus's answer (no such service) arrives at an event pass and changes nothing.
  QDBusConnection::systemBus().interface()->isServiceRegistered(kLogin1);
  for (int pass = 0; pass < 50; ++pass) window.ProcessPendingEvents();
  window.EndBusy();
  EXPECT_TRUE(logind_.calls.empty());
  EXPECT_TRUE(window.IsOpen());
  window.Close();
  EXPECT_FALSE(window.IsOpen());
}

}  // namespace

// A bus of the test's own, which the window takes for the system bus.
int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QProcess daemon;
  daemon.start(QStringLiteral("dbus-daemon"),
               {QStringLiteral("--session"), QStringLiteral("--nofork"),
                QStringLiteral("--print-address=1")});
  if (!daemon.waitForStarted(kReadyMs)) {
    std::fprintf(stderr, "dbus-daemon does not start (Debian: dbus-daemon)\n");
    return 1;
  }
  QByteArray address;
  while (!address.contains('\n') && daemon.waitForReadyRead(kReadyMs)) address += daemon.readAll();
  address = address.trimmed();
  if (address.isEmpty()) {
    std::fprintf(stderr, "dbus-daemon printed no address\n");
    return 1;
  }
  qputenv("DBUS_SYSTEM_BUS_ADDRESS", address);
  int result = 0;
  {
    QApplication app(argc, argv);
    result = RUN_ALL_TESTS();
  }
  daemon.terminate();
  daemon.waitForFinished(kReadyMs);
  return result;
}
