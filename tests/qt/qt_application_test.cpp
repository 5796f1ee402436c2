// A program makes its window before anything else of Qt: the window must bring up the
// QApplication itself and take it down after its own widgets.
#include <QApplication>

#include <gtest/gtest.h>

#include "single_pass_updater/frm_main.h"
#include "toolkit/qt/qt_window.h"

namespace {

// Builds a QtWindow while no QCoreApplication exists and checks that the window creates one, names
// it, and removes it when destroyed. Two rounds in one process prove that a fresh application can
// follow a finished one. For this to mean anything, main must not create a QApplication itself; it
// only picks the offscreen platform when the environment names none.
TEST(QtApplicationTest, WindowOwnsTheApplicationForItsLifetime) {
  ASSERT_EQ(QCoreApplication::instance(), nullptr);
  for (int round = 1; round <= 2; ++round) {
    SCOPED_TRACE(round);
    {
      ui::QtWindow window(zuzev::Layout(), "Zuzev");
      ASSERT_NE(QCoreApplication::instance(), nullptr);
      EXPECT_EQ(QCoreApplication::applicationName(), QString::fromLatin1("Zuzev"));
      EXPECT_EQ(QGuiApplication::desktopFileName(), QString::fromLatin1("zuzev"));
      EXPECT_FALSE(QGuiApplication::quitOnLastWindowClosed());
      int destroyed = 0;
      window.SetHandlers({.click = {}, .unload = {}, .destroy = [&] { ++destroyed; }});
      window.Show();
      // Closing before RunUntilClosed() means the loop has nothing left to wait for; it must still
      // return, with destroy called exactly once.
      window.Close();
      window.RunUntilClosed();
      EXPECT_EQ(destroyed, 1);
    }
    EXPECT_EQ(QCoreApplication::instance(), nullptr);
  }
}

TEST(QtApplicationTest, TheDesktopEntryIsTheOneGivenWhenThereIsOne) {
  ui::QtWindow window(zuzev::Layout(), "Zuzev", "tellavin-zuzev");
  EXPECT_EQ(QCoreApplication::applicationName(), QString::fromLatin1("Zuzev"));
  EXPECT_EQ(QGuiApplication::desktopFileName(), QString::fromLatin1("tellavin-zuzev"));
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  return RUN_ALL_TESTS();
}
