#include "toolkit/qt/qt_window.h"

#include <QApplication>
#include <QCloseEvent>
#include <QColor>
#include <QEventLoop>
#include <QFile>
#include <QFont>
#include <QFrame>
#include <QIcon>
#include <QLabel>
#include <QPalette>
#include <QPushButton>
#include <QScreen>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <algorithm>
#include <array>
#include <functional>
#include <map>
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
  explicit ApplicationHolder(std::string_view programName) : name_(programName) {
    if (QCoreApplication::instance() != nullptr) return;
    argv_[0] = name_.data();
    owned_ = std::make_unique<QApplication>(argc_, argv_.data());
    QGuiApplication::setApplicationName(ToQString(name_));
    // Matches the installed .desktop file, so docks show the right icon and name.
    QGuiApplication::setDesktopFileName(ToQString(name_).toLower());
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

// Windows faces are missing on most Linux desktops; the fallbacks are sans faces of close
// metrics. The character set needs no handling: Qt draws every script from Unicode text.
QFont MakeFont(const Font& layout) {
  QFont font;
  font.setFamilies(QStringList{ToQString(layout.name), QStringLiteral("Liberation Sans"),
                               QStringLiteral("Arimo"), QStringLiteral("DejaVu Sans")});
  font.setStyleHint(QFont::SansSerif);
  font.setPointSizeF(layout.points);
  font.setBold(layout.bold);
  return font;
}

QIcon UpdaterIcon() {
  QIcon icon;
  for (const char* file :
       {":/updater/updater-32.png", ":/updater/updater-16.png", ":/updater/updater.ico"}) {
    if (QFile::exists(QString::fromLatin1(file))) icon.addFile(QString::fromLatin1(file));
  }
  return icon;
}

// Parents before their children; among siblings, back to front, since Qt stacks later
// children in front of earlier ones.
std::vector<const ControlSpec*> CreationOrder(const FormSpec& form) {
  std::vector<const ControlSpec*> pending;
  for (const auto& control : form.controls) pending.push_back(&control);
  std::stable_sort(pending.begin(), pending.end(), [](const ControlSpec* a, const ControlSpec* b) {
    return a->zOrder < b->zOrder;
  });
  std::vector<const ControlSpec*> order;
  auto created = [&order](std::string_view name) {
    return name.empty() || std::any_of(order.begin(), order.end(),
                                       [name](const ControlSpec* c) { return c->name == name; });
  };
  while (!pending.empty()) {
    const auto ready = std::stable_partition(
        pending.begin(), pending.end(), [&](const ControlSpec* c) { return created(c->parent); });
    if (ready == pending.begin())
      throw std::invalid_argument("form control '" + std::string(pending.front()->name) +
                                  "' lies in an unknown frame");
    order.insert(order.end(), pending.begin(), ready);
    pending.erase(pending.begin(), ready);
  }
  return order;
}

}  // namespace

struct QtWindow::Impl {
  struct Control {
    std::string name;
    ControlKind kind = ControlKind::Label;
    std::string caption;
    Twips left = 0, top = 0, height = 0;
    float width = 0;  // as laid out or last set; drawn rounded to whole pixels
    bool visible = true;
    bool enabled = true;
    TextColor foreColor = TextColor::Default;
    QWidget* widget = nullptr;  // owned by its Qt parent
    // Something the control shows changed since RepaintNow last painted it. A width that
    // rounds to the same pixels changes nothing: the bar is set after every report, but its
    // pixels change only a few hundred times in a whole transfer.
    bool changed = true;
  };

  Impl(const FormSpec& form, std::string_view programName) : app(programName) {
    const QScreen* screen = QGuiApplication::primaryScreen();
    dpi = screen != nullptr ? screen->logicalDotsPerInch() : 96.0;
    BuildWindow(form);
    for (const ControlSpec* layout : CreationOrder(form)) BuildControl(*layout);
    CentreOnScreen();
  }

  int Px(double twips) const { return TwipsToPixels(twips, dpi); }

  // Edges are converted rather than sizes, so controls that touch in twips touch on screen.
  QRect Geometry(const Control& c) const {
    const double right = c.left + std::max(0.0, static_cast<double>(c.width));
    return {Px(c.left), Px(c.top), Px(right) - Px(c.left), Px(c.top + c.height) - Px(c.top)};
  }

  void BuildWindow(const FormSpec& form) {
    window = std::make_unique<FormWidget>([this] { OnClose(); });
    window->setObjectName(ToQString(form.title));
    window->setWindowTitle(ToQString(form.title));
    // A close box only: no minimize or maximize button, no resizing.
    window->setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                           Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    window->setFixedSize(Px(form.clientWidth), Px(form.clientHeight));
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

  void BuildControl(const ControlSpec& layout) {
    QWidget* parent = layout.parent.empty() ? window.get() : Find(layout.parent).widget;
    Control c;
    c.name = layout.name;
    c.kind = layout.kind;
    c.caption = layout.caption;
    c.left = layout.left;
    c.top = layout.top;
    c.width = static_cast<float>(layout.width);
    c.height = layout.height;
    c.visible = layout.visible;
    c.enabled = layout.enabled;
    c.foreColor = layout.foreColor;
    c.widget = MakeWidget(layout, parent);
    c.widget->setObjectName(ToQString(layout.name));
    if (layout.font) c.widget->setFont(MakeFont(*layout.font));
    c.widget->setGeometry(Geometry(c));
    c.widget->setEnabled(layout.enabled);
    if (!layout.visible) c.widget->hide();
    const auto& stored = controls.emplace(c.name, std::move(c)).first->second;
    if (stored.kind == ControlKind::Label) ApplyLabelColours(stored);
  }

  QWidget* MakeWidget(const ControlSpec& layout, QWidget* parent) {
    switch (layout.kind) {
      case ControlKind::Frame:
        return MakeFrame(parent);
      case ControlKind::Label:
        return MakeLabel(layout, parent);
      case ControlKind::CommandButton:
        return MakeButton(layout, parent);
      case ControlKind::PictureBox:
        return MakePictureBox(layout, parent);
    }
    throw std::invalid_argument("form control '" + std::string(layout.name) + "' has no kind");
  }

  // The etched outline of a frame, on the window's own background. Frames here carry no
  // caption, so none is drawn; a caption set later is kept but not shown.
  static QFrame* MakeFrame(QWidget* parent) {
    auto* frame = new QFrame(parent);
    frame->setFrameStyle(QFrame::Box | QFrame::Sunken);
    return frame;
  }

  static QLabel* MakeLabel(const ControlSpec& layout, QWidget* parent) {
    auto* label = new QLabel(parent);
    // Device strings are shown as they are, never read as markup.
    label->setTextFormat(Qt::PlainText);
    label->setText(ToQString(layout.caption));
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    label->setWordWrap(true);
    label->setAutoFillBackground(!layout.transparent);
    return label;
  }

  QPushButton* MakeButton(const ControlSpec& layout, QWidget* parent) {
    auto* button = new QPushButton(ToQString(layout.caption), parent);
    button->setAutoDefault(false);
    QObject::connect(button, &QPushButton::clicked, window.get(),
                     [this, name = std::string(layout.name)] { OnClick(name); });
    return button;
  }

  // A picture box in the default colours draws the sunken edge such boxes have by default;
  // one given a colour of its own (the progress bar) is a plain fill of that colour.
  static QFrame* MakePictureBox(const ControlSpec& layout, QWidget* parent) {
    auto* box = new QFrame(parent);
    QPalette palette = box->palette();
    QColor fill = palette.color(QPalette::Active, QPalette::Button);
    if (layout.backColor) {
      fill = QColor(layout.backColor->r, layout.backColor->g, layout.backColor->b);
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
  static void ApplyLabelColours(const Control& c) {
    QPalette palette = c.widget->palette();
    const QColor text = palette.color(QPalette::Active, c.foreColor == TextColor::WindowText
                                                            ? QPalette::WindowText
                                                            : QPalette::ButtonText);
    const QColor back = palette.color(QPalette::Active, QPalette::Button);
    palette.setColor(QPalette::Active, QPalette::WindowText, text);
    palette.setColor(QPalette::Inactive, QPalette::WindowText, text);
    palette.setColor(QPalette::All, QPalette::Window, back);
    const QColor greyed = QApplication::palette().color(QPalette::Disabled, QPalette::WindowText);
    palette.setColor(QPalette::Disabled, QPalette::WindowText, c.enabled ? text : greyed);
    c.widget->setPalette(palette);
  }

  template <typename Map>
  static auto& FindIn(Map& map, std::string_view name) {
    const auto it = map.find(name);
    if (it == map.end()) throw std::out_of_range("no control named '" + std::string(name) + "'");
    return it->second;
  }
  Control& Find(std::string_view name) { return FindIn(controls, name); }
  const Control& Find(std::string_view name) const { return FindIn(controls, name); }

  void OnClick(const std::string& name) {
    if (!open) return;
    const auto click = handlers.click;
    if (click) click(name);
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
  double dpi = 96.0;
  std::unique_ptr<FormWidget> window;
  std::map<std::string, Control, std::less<>> controls;
  WindowHandlers handlers;
  QEventLoop* loop = nullptr;  // the loop of RunUntilClosed while it runs
  bool open = true;
  bool destroySent = false;
};

QtWindow::QtWindow(const FormSpec& form, std::string_view programName)
    : impl_(std::make_unique<Impl>(form, programName)) {}

QtWindow::~QtWindow() = default;

void QtWindow::SetHandlers(WindowHandlers handlers) { impl_->handlers = std::move(handlers); }

void QtWindow::Show() {
  if (!impl_->open || impl_->window->isVisible()) return;
  impl_->window->show();
  impl_->CentreOnScreen();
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

void QtWindow::ProcessPendingEvents() { QCoreApplication::processEvents(QEventLoop::AllEvents); }

void QtWindow::RunUntilClosed() {
  if (impl_->open) {
    QEventLoop loop;
    impl_->loop = &loop;
    loop.exec();
    impl_->loop = nullptr;
  }
  impl_->SendDestroy();
}

void QtWindow::SetCaption(std::string_view control, std::string_view text) {
  auto& c = impl_->Find(control);
  c.caption = text;
  c.changed = true;
  if (auto* label = qobject_cast<QLabel*>(c.widget))
    label->setText(ToQString(text));
  else if (auto* button = qobject_cast<QPushButton*>(c.widget))
    button->setText(ToQString(text));
}

std::string QtWindow::Caption(std::string_view control) const {
  return impl_->Find(control).caption;
}

void QtWindow::SetEnabled(std::string_view control, bool enabled) {
  auto& c = impl_->Find(control);
  c.enabled = enabled;
  c.changed = true;
  c.widget->setEnabled(enabled);
  if (c.kind == ControlKind::Label) Impl::ApplyLabelColours(c);
}

bool QtWindow::IsEnabled(std::string_view control) const { return impl_->Find(control).enabled; }

void QtWindow::SetVisible(std::string_view control, bool visible) {
  auto& c = impl_->Find(control);
  c.visible = visible;
  c.changed = true;
  c.widget->setVisible(visible);
}

bool QtWindow::IsVisible(std::string_view control) const { return impl_->Find(control).visible; }

float QtWindow::WidthTwips(std::string_view control) const { return impl_->Find(control).width; }

void QtWindow::SetWidthTwips(std::string_view control, float twips) {
  auto& c = impl_->Find(control);
  c.width = twips;
  const QRect pixels = impl_->Geometry(c);
  if (pixels == c.widget->geometry()) return;
  c.widget->setGeometry(pixels);
  c.changed = true;
}

void QtWindow::RepaintNow(std::string_view control) {
  auto& c = impl_->Find(control);
  if (!c.changed) return;
  c.changed = false;
  c.widget->repaint();
}

QWidget* QtWindow::Widget() const { return impl_->window.get(); }

double QtWindow::Dpi() const { return impl_->dpi; }

}  // namespace ui
