#include "toolkit/qt/qt_window.h"

#include "toolkit/qt/sleep_inhibitor.h"

#include <QApplication>
#include <QCloseEvent>
#include <QColor>
#include <QDir>
#include <QEventLoop>
#include <QFont>
#include <QFontMetrics>
#include <QFrame>
#include <QIcon>
#include <QLabel>
#include <QPalette>
#include <QPushButton>
#include <QScreen>
#include <QSessionManager>
#include <QString>
#include <QStringList>
#include <QStyle>
#include <QStyleOptionButton>
#include <QWidget>

#include <algorithm>
#include <array>
#include <functional>
#include <stdexcept>
#include <utility>
#include <vector>

namespace ui {
namespace {

QString ToQString(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// Owns the QApplication when the process has none yet. Qt keeps references to argc and argv
// for the application's whole life, so they live here, beside it.
class ApplicationHolder {
 public:
  ApplicationHolder(std::string_view programName, std::string_view desktopId) : name_(programName) {
    if (QCoreApplication::instance() != nullptr) return;
    argv_[0] = name_.data();
    owned_ = std::make_unique<QApplication>(argc_, argv_.data());
    QGuiApplication::setApplicationName(ToQString(name_));
    // Matches the installed .desktop file, so docks show the right icon and name.
    QGuiApplication::setDesktopFileName(desktopId.empty() ? ToQString(name_).toLower()
                                                          : ToQString(desktopId));
    // The window's own loop decides when the program ends, not Qt.
    QGuiApplication::setQuitOnLastWindowClosed(false);
  }
  ApplicationHolder(const ApplicationHolder&) = delete;
  ApplicationHolder& operator=(const ApplicationHolder&) = delete;

 private:
  std::string name_;
  int argc_ = 1;
  std::array<char*, 2> argv_{};
  std::unique_ptr<QApplication> owned_;
};

// The top-level widget. The close box and Close() from code both arrive here as a close
// event, which is always accepted: the window never refuses to close.
class FormWidget final : public QWidget {
 public:
  explicit FormWidget(std::function<void()> onClose) : onClose_(std::move(onClose)) {}

 protected:
  void closeEvent(QCloseEvent* event) override {
    onClose_();
    event->accept();
  }

 private:
  std::function<void()> onClose_;
};

// Swallows, for one pass, what the user did to the window while it answered nothing: presses,
// releases and keys, and the window manager's request to close. A window that seems hung is
// clicked again and again, the close box too; none of it may end the update once the window
// answers again.
class DropQueuedInput final : public QObject {
 public:
  bool eventFilter(QObject*, QEvent* event) override {
    switch (event->type()) {
      case QEvent::MouseButtonPress:
      case QEvent::MouseButtonRelease:
      case QEvent::MouseButtonDblClick:
      case QEvent::KeyPress:
      case QEvent::KeyRelease:
      case QEvent::ShortcutOverride:
      case QEvent::Wheel:
      case QEvent::Close:
        return true;
      default:
        return false;
    }
  }
};

// Windows faces are missing on most Linux desktops; the fallbacks are sans faces of close
// metrics. The character set needs no handling: Qt draws every script from Unicode text.
QFont MakeFont(const OwnedFont& layout) {
  QFont font;
  font.setFamilies(QStringList{ToQString(layout.name), QStringLiteral("Liberation Sans"),
                               QStringLiteral("Arimo"), QStringLiteral("DejaVu Sans")});
  font.setStyleHint(QFont::SansSerif);
  font.setPointSizeF(layout.points);
  font.setBold(layout.bold);
  return font;
}

// The width a control's caption may take: a label's inside, a button's less its frame and
// margins as the style draws them.
int CaptionRoom(const QWidget& widget) {
  if (const auto* button = qobject_cast<const QPushButton*>(&widget)) {
    QStyleOptionButton option;
    option.initFrom(button);
    const QSize frame =
        button->style()->sizeFromContents(QStyle::CT_PushButton, &option, QSize(0, 0), button);
    return button->width() - frame.width();
  }
  return widget.contentsRect().width();
}

// The tables are laid out for the metrics of Windows' sans face, which Liberation Sans shares.
// Where a wider face stands in (DejaVu Sans, when Liberation is missing), a caption is drawn
// smaller until it fits, rather than cut: "Manufacturer" must never read "Manufacture".
QFont FittingFont(QFont font, const QString& text, int room) {
  constexpr qreal kStep = 0.25;
  constexpr qreal kSmallest = 6.0;
  while (QFontMetrics(font).horizontalAdvance(text) > room &&
         font.pointSizeF() - kStep >= kSmallest)
    font.setPointSizeF(font.pointSizeF() - kStep);
  return font;
}

// Every size the build's icon has; Qt picks the one to draw.
QIcon UpdaterIcon() {
  QIcon icon;
  const QDir pictures(QStringLiteral(":/updater"));
  for (const QString& file : pictures.entryList({QStringLiteral("updater-*.png")}, QDir::Files))
    icon.addFile(pictures.filePath(file));
  return icon;
}

// Parents before their children; among siblings, back to front, since Qt stacks later
// children in front of earlier ones.
std::vector<const Control*> CreationOrder(const Form& form) {
  std::vector<const Control*> order;
  for (const Control& control : form.Controls()) order.push_back(&control);
  std::stable_sort(order.begin(), order.end(), [](const Control* a, const Control* b) {
    return a->look.zOrder < b->look.zOrder;
  });
  // The form only lets frames be parents, and frames lie in the client area.
  std::stable_partition(order.begin(), order.end(),
                        [](const Control* c) { return !c->parent.has_value(); });
  return order;
}

}  // namespace

struct QtWindow::Impl {
  // What a control shows now; its row stays in the form.
  struct State {
    std::string caption;
    float width = 0;  // as laid out or last set; drawn rounded to whole pixels
    bool visible = true;
    bool enabled = true;
    QWidget* widget = nullptr;  // owned by its Qt parent
    // Something the control shows changed since RepaintNow last painted it. A width that
    // rounds to the same pixels changes nothing: the bar is set after every report, but its
    // pixels change only a few hundred times in a whole transfer.
    bool changed = true;
    QFont font;  // as the table sets it, before any caption was fitted
  };

  Impl(const Form& layout, std::string_view programName, std::string_view desktopId)
      : app(programName, desktopId),
        form(layout),
        states(form.Controls().size()),
        sleepInhibitor(ToQString(programName)) {
    const QScreen* screen = QGuiApplication::primaryScreen();
    dpi = screen != nullptr ? screen->logicalDotsPerInch() : 96.0;
    BuildWindow();
    for (const Control* control : CreationOrder(form)) BuildControl(*control);
    CentreOnScreen();
    // A desktop session that asks whether it may end hears no while the window is busy.
    QObject::connect(qApp, &QGuiApplication::commitDataRequest, window.get(),
                     [this](QSessionManager& manager) {
                       if (busy && manager.allowsInteraction()) {
                         manager.cancel();
                         manager.release();
                       }
                     });
  }

  QRect Geometry(ControlId id) const {
    const Control& c = form[id];
    const PixelRect r = ToPixels(c.left, c.top, states[id.Index()].width, c.height, dpi);
    return {r.left, r.top, r.width, r.height};
  }

  void BuildWindow() {
    window = std::make_unique<FormWidget>([this] { OnClose(); });
    window->setObjectName(ToQString(form.Title()));
    window->setWindowTitle(ToQString(form.Title()));
    // A close box only: no minimize or maximize button, no resizing.
    window->setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                           Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    window->setFixedSize(TwipsToPixels(form.ClientWidth(), dpi),
                         TwipsToPixels(form.ClientHeight(), dpi));
    window->setWindowIcon(UpdaterIcon());
  }

  // The whole window, frame included, goes to the middle of the screen's free area. Before
  // the window is shown its frame is not known yet and the client area stands in for it.
  void CentreOnScreen() {
    const QScreen* screen = window->screen();
    if (screen == nullptr) return;
    const QRect area = screen->availableGeometry();
    const QSize outer = window->frameGeometry().size();
    window->move(area.x() + (area.width() - outer.width()) / 2,
                 area.y() + (area.height() - outer.height()) / 2);
  }

  void BuildControl(const Control& c) {
    QWidget* parent = c.parent ? At(*c.parent).widget : window.get();
    State& state = At(c.id);
    state.caption = c.caption;
    state.width = static_cast<float>(c.width);
    state.visible = c.look.visible;
    state.enabled = c.look.enabled;
    state.widget = MakeWidget(c, parent);
    state.widget->setObjectName(ToQString(c.name));
    state.widget->setAccessibleName(ToQString(c.accessibleName));
    if (c.font) state.widget->setFont(MakeFont(*c.font));
    state.font = state.widget->font();
    state.widget->setGeometry(Geometry(c.id));
    FitCaption(c.id);
    state.widget->setEnabled(c.look.enabled);
    if (!c.look.visible) state.widget->hide();
    if (c.kind == ControlKind::Label) ApplyLabelColours(c.id);
  }

  QWidget* MakeWidget(const Control& c, QWidget* parent) {
    switch (c.kind) {
      case ControlKind::Frame:
        return MakeFrame(parent);
      case ControlKind::Label:
        return MakeLabel(c, parent);
      case ControlKind::CommandButton:
        return MakeButton(c, parent);
      case ControlKind::PictureBox:
        return MakePictureBox(c, parent);
    }
    throw std::invalid_argument("form control '" + c.name + "' has no kind");
  }

  // The etched outline of a frame, on the window's own background. Frames here carry no
  // caption, so none is drawn; a caption set later is kept but not shown.
  static QFrame* MakeFrame(QWidget* parent) {
    auto* frame = new QFrame(parent);
    frame->setFrameStyle(QFrame::Box | QFrame::Sunken);
    return frame;
  }

  static QLabel* MakeLabel(const Control& c, QWidget* parent) {
    auto* label = new QLabel(parent);
    // Device strings are shown as they are, never read as markup.
    label->setTextFormat(Qt::PlainText);
    label->setText(ToQString(c.caption));
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // One line, cut at the label's end: a long string never shows half of a second line.
    label->setWordWrap(false);
    label->setAutoFillBackground(!c.look.transparent);
    return label;
  }

  QPushButton* MakeButton(const Control& c, QWidget* parent) {
    auto* button = new QPushButton(ToQString(c.caption), parent);
    // Enter presses the button that has the focus, as Space does.
    button->setAutoDefault(true);
    QObject::connect(button, &QPushButton::clicked, window.get(),
                     [this, id = c.id] { OnClick(id); });
    return button;
  }

  // A picture box in the default colours draws the sunken edge such boxes have by default;
  // one given a colour of its own (the progress bar) is a plain fill of that colour.
  static QFrame* MakePictureBox(const Control& c, QWidget* parent) {
    auto* box = new QFrame(parent);
    QPalette palette = box->palette();
    QColor fill = palette.color(QPalette::Active, QPalette::Button);
    if (c.look.backColor) {
      fill = QColor(c.look.backColor->r, c.look.backColor->g, c.look.backColor->b);
    } else {
      box->setFrameStyle(QFrame::WinPanel | QFrame::Sunken);
    }
    palette.setColor(QPalette::All, QPalette::Window, fill);
    box->setPalette(palette);
    box->setAutoFillBackground(true);
    return box;
  }

  // A label keeps its colours when only its frame is disabled, as labels do in a disabled
  // frame; a label disabled itself greys out.
  void ApplyLabelColours(ControlId id) const {
    const State& state = At(id);
    QPalette palette = state.widget->palette();
    const QColor text = palette.color(
        QPalette::Active, form[id].look.foreColor == TextColor::WindowText ? QPalette::WindowText
                                                                           : QPalette::ButtonText);
    const QColor back = palette.color(QPalette::Active, QPalette::Button);
    palette.setColor(QPalette::Active, QPalette::WindowText, text);
    palette.setColor(QPalette::Inactive, QPalette::WindowText, text);
    palette.setColor(QPalette::All, QPalette::Window, back);
    const QColor greyed = QApplication::palette().color(QPalette::Disabled, QPalette::WindowText);
    palette.setColor(QPalette::Disabled, QPalette::WindowText, state.enabled ? text : greyed);
    state.widget->setPalette(palette);
  }

  // A control the table gives a caption shows every caption of its whole; a value from the
  // device, in a label the table leaves empty, is cut at the label's end as it always was.
  void FitCaption(ControlId id) {
    if (form[id].caption.empty()) return;
    State& state = At(id);
    state.widget->setFont(
        FittingFont(state.font, ToQString(state.caption), CaptionRoom(*state.widget)));
  }

  State& At(ControlId id) { return states[id.Index()]; }
  const State& At(ControlId id) const { return states[id.Index()]; }

  // As in a dialog: the focus starts on the first button of the table that can take it.
  void FocusFirstButton() {
    for (const Control& c : form.Controls()) {
      QWidget* widget = At(c.id).widget;
      if (c.kind == ControlKind::CommandButton && widget->isVisible() && widget->isEnabled()) {
        widget->setFocus(Qt::OtherFocusReason);
        return;
      }
    }
  }

  void OnClick(ControlId id) {
    if (!open) return;
    const auto click = handlers.click;
    if (click) click(id);
  }

  // The one path every close takes, whoever asked for it.
  void OnClose() {
    if (!open) return;
    open = false;
    const auto unload = handlers.unload;
    if (unload) unload();
    if (loop != nullptr) loop->quit();
  }

  void SendDestroy() {
    if (destroySent) return;
    destroySent = true;
    const auto destroy = handlers.destroy;
    if (destroy) destroy();
  }

  // Declared first: the application outlives every widget.
  ApplicationHolder app;
  Form form;
  double dpi = 96.0;
  std::vector<State> states;
  std::unique_ptr<FormWidget> window;
  WindowHandlers handlers;
  QEventLoop* loop = nullptr;  // the loop of RunUntilClosed while it runs
  bool open = true;
  bool destroySent = false;
  bool busy = false;
  // Nothing was passed since the window became busy: the first pass drops queued input.
  bool frozenSinceBusy = false;
  SleepInhibitor sleepInhibitor;  // held while busy
};

QtWindow::QtWindow(const Form& form, std::string_view programName, std::string_view desktopId)
    : impl_(std::make_unique<Impl>(form, programName, desktopId)) {}

QtWindow::~QtWindow() = default;

const Form& QtWindow::Layout() const { return impl_->form; }

void QtWindow::SetHandlers(WindowHandlers handlers) { impl_->handlers = std::move(handlers); }

void QtWindow::Show() {
  if (!impl_->open || impl_->window->isVisible()) return;
  impl_->window->show();
  impl_->CentreOnScreen();
  impl_->FocusFirstButton();
}

void QtWindow::Close() {
  if (!impl_->open) return;
  impl_->window->close();
  // Qt delivers the close event synchronously; should it ever not, the close still happens.
  if (impl_->open) {
    impl_->OnClose();
    impl_->window->hide();
  }
}

bool QtWindow::IsOpen() const { return impl_->open; }

void QtWindow::ProcessPendingEvents() {
  if (impl_->frozenSinceBusy) {
    impl_->frozenSinceBusy = false;
    DropQueuedInput dropping;
    qApp->installEventFilter(&dropping);
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    qApp->removeEventFilter(&dropping);
  }
  QCoreApplication::processEvents(QEventLoop::AllEvents);
}

void QtWindow::RunUntilClosed() {
  if (impl_->open) {
    QEventLoop loop;
    impl_->loop = &loop;
    loop.exec();
    impl_->loop = nullptr;
  }
  impl_->SendDestroy();
}

void QtWindow::SetCaption(ControlId control, std::string_view text) {
  auto& c = impl_->At(control);
  c.caption = text;
  c.changed = true;
  if (auto* label = qobject_cast<QLabel*>(c.widget))
    label->setText(ToQString(text));
  else if (auto* button = qobject_cast<QPushButton*>(c.widget))
    button->setText(ToQString(text));
  impl_->FitCaption(control);
}

std::string QtWindow::Caption(ControlId control) const { return impl_->At(control).caption; }

void QtWindow::SetEnabled(ControlId control, bool enabled) {
  auto& c = impl_->At(control);
  c.enabled = enabled;
  c.changed = true;
  c.widget->setEnabled(enabled);
  if (impl_->form[control].kind == ControlKind::Label) impl_->ApplyLabelColours(control);
}

bool QtWindow::IsEnabled(ControlId control) const { return impl_->At(control).enabled; }

void QtWindow::SetVisible(ControlId control, bool visible) {
  auto& c = impl_->At(control);
  c.visible = visible;
  c.changed = true;
  c.widget->setVisible(visible);
}

bool QtWindow::IsVisible(ControlId control) const { return impl_->At(control).visible; }

float QtWindow::WidthTwips(ControlId control) const { return impl_->At(control).width; }

void QtWindow::SetWidthTwips(ControlId control, float twips) {
  auto& c = impl_->At(control);
  c.width = twips;
  const QRect pixels = impl_->Geometry(control);
  if (pixels == c.widget->geometry()) return;
  c.widget->setGeometry(pixels);
  c.changed = true;
}

void QtWindow::RepaintNow(ControlId control) {
  auto& c = impl_->At(control);
  if (!c.changed) return;
  c.changed = false;
  c.widget->repaint();
}

// The window manager moves the window outside this process, so nothing here holds the work up.
// The machine does not go to sleep under the update where logind runs.
void QtWindow::BeginBusy(std::string_view reason) {
  impl_->busy = true;
  impl_->frozenSinceBusy = true;
  impl_->sleepInhibitor.Take(ToQString(reason));
}

void QtWindow::EndBusy() {
  impl_->busy = false;
  impl_->frozenSinceBusy = false;
  impl_->sleepInhibitor.Release();
}

bool QtWindow::IsBusy() const { return impl_->busy; }

QWidget* QtWindow::Widget() const { return impl_->window.get(); }

double QtWindow::Dpi() const { return impl_->dpi; }

}  // namespace ui
