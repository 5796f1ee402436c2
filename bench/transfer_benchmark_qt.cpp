// The update sequences in the real Qt window, on whichever Qt platform the environment picks:
// "offscreen" draws into memory, "xcb" onto an X server (tools/bench.sh runs both).
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QScreen>
#include <QWidget>
#include <QWindow>

#include <stdexcept>

#include "bench/bench_cases.h"
#include "toolkit/qt/qt_window.h"
#include "update_protocol/firmware_transfer.h"
#include "updater_common/updater_window.h"

namespace {

// Counts the paint events a widget receives.
class PaintCounter final : public QObject {
 public:
  long count = 0;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Paint) ++count;
    return QObject::eventFilter(watched, event);
  }
};

class QtWindows final : public bench::WindowKind {
 public:
  std::string Name() const override {
    return "qt-" + QGuiApplication::platformName().toStdString();
  }

  std::unique_ptr<ui::Window> Make(const ui::Form& form, std::string_view program) override {
    auto window = std::make_unique<ui::QtWindow>(form, program);
    last_ = window.get();
    return window;
  }

  // Waits until the window is on screen and its first paints are done, so that what is
  // counted afterwards is the sequence's own.
  void Shown(ui::Window&) override {
    QWindow* handle = last_->Widget()->windowHandle();
    QElapsedTimer waited;
    waited.start();
    while (handle == nullptr || !handle->isExposed()) {
      if (waited.elapsed() > 10000) throw std::runtime_error("the window never reached the screen");
      QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
      handle = last_->Widget()->windowHandle();
    }
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    counter_.count = 0;
    QWidget* bar = last_->Widget()->findChild<QWidget*>(QString::fromUtf8(updater::kProgressBar));
    if (bar == nullptr) throw std::runtime_error("the window has no progress bar");
    bar->installEventFilter(&counter_);
  }

  long BarPaints() const override { return counter_.count; }

 private:
  ui::QtWindow* last_ = nullptr;
  PaintCounter counter_;
};

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);  // before any window, and for the whole run
  const QScreen* screen = QGuiApplication::primaryScreen();
  QtWindows windows;
  bench::RegisterSequenceCases(windows, screen != nullptr ? screen->logicalDotsPerInch() : 96.0);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
