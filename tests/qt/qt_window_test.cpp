// The Qt window against the layout tables, and its event paths: clicks, the two ways to
// close, and a close that arrives in the middle of a transfer.
#include <QApplication>
#include <QCloseEvent>
#include <QColor>
#include <QEvent>
#include <QFontInfo>
#include <QImage>
#include <QLabel>
#include <QMetaObject>
#include <QMouseEvent>
#include <QPushButton>
#include <QScreen>
#include <QStringList>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTest>
#include <QWindow>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "retrying_updater/frm_main.h"
#include "simulator/simulated_platform.h"
#include "single_pass_updater/frm_main.h"
#include "tests/support/sim_guard.h"
#include "tests/support/temp_folder.h"
#include "toolkit/qt/qt_window.h"

namespace {

// Pixels are relative to the parent, as QWidget::geometry() gives them. lblManuf at (104, 16)
// inside Frame1 at (8, 0) therefore lies at (112, 16) in the window.
struct Placement {
  const char* control;
  const char* parent;  // the top-level window when empty
  QRect pixels;        // at 96 dpi: 15 twips to the pixel
};

// The twips tables of both windows divided by 15.
const std::vector<Placement> kIdentityPanel = {
    {"Frame1", "", {8, 0, 345, 113}},
    {"Label4", "Frame1", {8, 16, 81, 19}},
    {"Label5", "Frame1", {8, 40, 81, 19}},
    {"Label2", "Frame1", {8, 64, 97, 19}},
    {"Label3", "Frame1", {8, 88, 97, 19}},
    {"lblManuf", "Frame1", {104, 16, 236, 22}},
    {"lblProduct", "Frame1", {104, 40, 236, 22}},
    {"lblVersion", "Frame1", {104, 64, 236, 22}},
    {"lblSerialNumber", "Frame1", {104, 88, 232, 22}},
};

// Takes the list by value and puts the shared panel in front, so four entries of a program's own
// become thirteen. kIdentityPanel has to stay defined above the tables built with this: within one
// source file, globals are initialised in the order they are written.
std::vector<Placement> WithPanel(std::vector<Placement> rest) {
  rest.insert(rest.begin(), kIdentityPanel.begin(), kIdentityPanel.end());
  return rest;
}

// Pic is no child of Picture1. Both hang on the window, with Pic 4 pixels inside Picture1 on each
// side (12 - 8 = 4, 345 - 2 * 4 = 337), so their stacking order decides whether the bar is seen.
const std::vector<Placement> kZuzev = WithPanel({
    {"Pic", "", {12, 120, 337, 5}},
    {"Picture1", "", {8, 116, 345, 13}},
    {"Command4", "", {100, 136, 161, 33}},
    {"Command2", "", {8, 180, 345, 33}},
});

// Command2 starts at row 196 and ends at 229, past the 201 rows this window has. It is hidden
// here, but its geometry is still checked.
const std::vector<Placement> kOrvex = WithPanel({
    {"Pic", "", {12, 128, 337, 5}},
    {"Picture1", "", {8, 124, 345, 13}},
    {"btnUpgradeFW", "", {60, 152, 241, 33}},
    {"Command2", "", {8, 196, 345, 33}},
});

// Searches the whole subtree by object name, so the labels inside Frame1 are found as well. The
// result is null for an unknown name or another type, and the window keeps ownership.
template <typename T = QWidget>
T* Child(const ui::QtWindow& window, const char* name) {
  return window.Widget()->findChild<T*>(QString::fromLatin1(name));
}

// An empty name stands for the window itself, which a search among its children would not return.
QWidget* ParentOf(const ui::QtWindow& window, const char* name) {
  return *name == '\0' ? window.Widget() : Child(window, name);
}

QColor PixelAt(const QImage& image, QPoint point) { return image.pixelColor(point); }

// The darkest grey level of the pixels inside a widget as it is drawn on its window.
int DarkestIn(const ui::QtWindow& window, const char* name) {
  // grab() renders the widgets afresh, whatever the screen shows at the moment. BarPixelsOnScreen
  // reads the screen instead.
  const QImage image = window.Widget()->grab().toImage();
  const QWidget* widget = Child(window, name);
  // The widget may be nested in Frame1, so its origin is mapped to the window before the window's
  // image is read.
  const QRect area(widget->mapTo(window.Widget(), QPoint(0, 0)), widget->size());
  // Starts at white, so an area without pixels gives 255. QRect's bottom() and right() are the
  // last row and column inside it, hence the <= in the loops.
  int darkest = 255;
  for (int y = area.top(); y <= area.bottom(); ++y)
    for (int x = area.left(); x <= area.right(); ++x)
      darkest = std::min(darkest, qGray(image.pixel(x, y)));
  return darkest;
}

// A failed ASSERT in SetUp keeps the test body from running, so on a screen with another scale the
// cause is reported once instead of as a list of wrong pixels.
class QtWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_DOUBLE_EQ(QGuiApplication::primaryScreen()->logicalDotsPerInch(), 96.0)
        << "the pixel tables hold at 96 dpi";
  }
};

// The parameter is the program's name. It picks the layout, the expected table and the upgrade
// button, and is also what the tests pass to the window as its second argument.
class FormLayoutTest : public QtWindowTest, public ::testing::WithParamInterface<const char*> {
 protected:
  // Compared as a std::string because GetParam() is a char pointer, and == on pointers would
  // compare addresses.
  static bool IsZuzev() { return std::string(GetParam()) == "Zuzev"; }
  static const ui::Form& Form() { return IsZuzev() ? zuzev::Layout() : orvex::Layout(); }
  static const std::vector<Placement>& Expected() { return IsZuzev() ? kZuzev : kOrvex; }
  static const char* UpgradeButton() { return IsZuzev() ? "Command4" : "btnUpgradeFW"; }
};

TEST_P(FormLayoutTest, EveryControlSitsAtItsTwipsConvertedAt96Dpi) {
  ui::QtWindow window(Form(), GetParam());
  window.Show();
  // The loop below only proves that the listed controls exist. Equal counts add that the layout
  // has none beyond the table, so a new control needs a line there too.
  ASSERT_EQ(Form().Controls().size(), Expected().size());
  for (const auto& placement : Expected()) {
    SCOPED_TRACE(placement.control);
    const QWidget* widget = Child(window, placement.control);
    ASSERT_NE(widget, nullptr);
    EXPECT_EQ(widget->parentWidget(), ParentOf(window, placement.parent));
    EXPECT_EQ(widget->geometry(), placement.pixels);
  }
}

TEST_P(FormLayoutTest, WindowIsFixedCentredTitledWithACloseBoxAndTheIcon) {
  ui::QtWindow window(Form(), GetParam());
  window.Show();
  const QWidget* top = window.Widget();
  // The width is the right edge of the panel plus the same margin as on its left: 8 + 345 + 8 =
  // 361. The height differs with the rows of buttons each program shows.
  const QSize client(361, IsZuzev() ? 219 : 201);
  EXPECT_EQ(top->size(), client);
  // A minimum and a maximum both equal to the size are what keep the user from resizing the
  // window.
  EXPECT_EQ(top->minimumSize(), client);
  EXPECT_EQ(top->maximumSize(), client);
  EXPECT_EQ(top->windowTitle(), QString::fromLatin1("Firmware Update"));

  const Qt::WindowFlags flags = top->windowFlags();
  EXPECT_TRUE(flags.testFlag(Qt::WindowCloseButtonHint));
  EXPECT_FALSE(flags.testFlag(Qt::WindowMinimizeButtonHint));
  EXPECT_FALSE(flags.testFlag(Qt::WindowMaximizeButtonHint));

  // Centred to the pixel: the window's frame and the screen's free area share one centre.
  const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
  const QRect frame = top->frameGeometry();
  // Left plus right is compared, which is twice the centre, so no half pixels arise. An odd
  // remainder cannot be split evenly: a frame 361 wide on a screen 800 wide can start at 219 (219
  // + 579 = 798, against 0 + 799 = 799), hence the tolerance of 1.
  EXPECT_LE(std::abs((frame.left() + frame.right()) - (screen.left() + screen.right())), 1)
      << frame.x() << "," << frame.y() << " " << frame.width() << "x" << frame.height();
  EXPECT_LE(std::abs((frame.top() + frame.bottom()) - (screen.top() + screen.bottom())), 1);

  // Every size of the build's icon (cmake/Icon.cmake), and no other.
  QList<QSize> sizes = top->windowIcon().availableSizes();
  // Sorted by width because the lists are compared in order. The sizes in UPDATER_ICON_SIZES must
  // be in ascending order for the same reason.
  std::sort(sizes.begin(), sizes.end(), [](QSize a, QSize b) { return a.width() < b.width(); });
  QList<QSize> expected;
  for (const int size : {UPDATER_ICON_SIZES}) expected.append(QSize(size, size));
  EXPECT_EQ(sizes, expected);
}

TEST_P(FormLayoutTest, FontsResolveToInstalledFacesAtTheirSizeAndWeight) {
  ui::QtWindow window(Form(), GetParam());
  // The Windows faces, or the sans faces of close metrics that stand in for them.
  const QStringList faces{"MS Sans Serif", "Arial", "Liberation Sans", "Arimo", "DejaVu Sans"};
  for (const char* name : {"Frame1", "Label4", "lblManuf", "Command2", UpgradeButton()}) {
    SCOPED_TRACE(name);
    const QFont font = Child(window, name)->font();
    EXPECT_DOUBLE_EQ(font.pointSizeF(), 9.75);
    EXPECT_EQ(font.bold(), IsZuzev() && std::string(name) == "Command4");
    // QFont holds what was asked for, while QFontInfo tells what the system matched to it. Only
    // the latter shows that a face was replaced or a size not met.
    const QFontInfo drawn(font);
    EXPECT_EQ(drawn.pixelSize(), 13);  // 9.75 pt at 96 dpi
    EXPECT_TRUE(faces.contains(drawn.family())) << drawn.family().toStdString();
  }
}

TEST_P(FormLayoutTest, BarLiesInFrontOfItsTrackAndIsDrawnInItsColour) {
  ui::QtWindow window(Form(), GetParam());
  window.Show();
  const QWidget* bar = Child(window, "Pic");
  const QPoint middle = bar->geometry().center();
  // childAt() returns the topmost visible child at the point, so this checks the stacking order
  // and the pixel below checks the drawing.
  EXPECT_EQ(window.Widget()->childAt(middle), bar);
  const QImage image = window.Widget()->grab().toImage();
  EXPECT_EQ(PixelAt(image, middle), QColor(128, 128, 255));

  // With the bar hidden the same point must fall through to the track. This proves that the two
  // overlap there and that the bar was what coloured the pixel.
  window.SetVisible(window.Layout().Id("Pic"), false);
  EXPECT_FALSE(window.IsVisible(window.Layout().Id("Pic")));
  EXPECT_EQ(window.Widget()->childAt(middle), Child(window, "Picture1"));
  EXPECT_NE(PixelAt(window.Widget()->grab().toImage(), middle), QColor(128, 128, 255));
}

TEST_P(FormLayoutTest, PanelIsDisabledYetItsLabelsReadInFullColour) {
  ui::QtWindow window(Form(), GetParam());
  window.Show();
  EXPECT_FALSE(window.IsEnabled(window.Layout().Id("Frame1")));
  // Qt reports a child of a disabled parent as disabled, whatever was set on the child. The
  // window's IsEnabled answers for the control's own setting, so the two differ here on purpose.
  EXPECT_FALSE(Child(window, "lblManuf")->isEnabled());           // takes no input
  EXPECT_TRUE(window.IsEnabled(window.Layout().Id("lblManuf")));  // its own setting is unchanged
  EXPECT_FALSE(Child(window, "lblManuf")->autoFillBackground());

  // The label needs some text first, or there would be no dark pixels to find in it.
  window.SetCaption(window.Layout().Id("lblManuf"), " Zuzev Devices");
  EXPECT_LT(DarkestIn(window, "lblManuf"), 64);  // black text, not the disabled grey
  EXPECT_LT(DarkestIn(window, "Label4"), 64);
}

// The darkest grey level of the rows [from, to) of a widget as it is drawn on its window.
int DarkestInRows(const ui::QtWindow& window, const char* name, int from, int to) {
  // Rows count from the widget's own top, and an end past its height is cut to it. A range without
  // rows gives 255, which would satisfy a check for "nothing dark", so the caller has to make sure
  // the range is not empty.
  const QImage image = window.Widget()->grab().toImage();
  const QWidget* widget = Child(window, name);
  const QPoint origin = widget->mapTo(window.Widget(), QPoint(0, 0));
  int darkest = 255;
  for (int y = from; y < std::min(to, widget->height()); ++y)
    for (int x = 0; x < widget->width(); ++x)
      darkest = std::min(darkest, qGray(image.pixel(origin.x() + x, origin.y() + y)));
  return darkest;
}

TEST_P(FormLayoutTest, ALongValueShowsOneLineCutAtTheLabelsEnd) {
  ui::QtWindow window(Form(), GetParam());
  window.Show();
  window.SetCaption(window.Layout().Id("lblProduct"),
                    " Zuzev Devices International Manufacturing Company Limited of Somewhere");
  const auto* label = Child<QLabel>(window, "lblProduct");
  const int line = label->fontMetrics().height();
  // Without rows left below the first line, the last check of this test would pass without looking
  // at a single pixel.
  ASSERT_LT(line, label->height()) << "the label has room for part of a second line";
  EXPECT_LT(DarkestInRows(window, "lblProduct", 0, line), 64) << "the first line is drawn";
  EXPECT_GT(DarkestInRows(window, "lblProduct", line, label->height()), 160)
      << "nothing of a second line shows";
}

TEST_P(FormLayoutTest, TheFocusStartsOnTheUpgradeButtonAndEnterPressesTheFocusedOne) {
  ui::QtWindow window(Form(), GetParam());
  std::vector<std::string> clicks;
  window.SetHandlers(
      {.click = [&](ui::ControlId c) { clicks.push_back(window.Layout()[c].name); }});
  window.Show();
  // focusWidget() names the child that has or would get the focus, so the test does not depend on
  // the window being the active one.
  QWidget* focused = window.Widget()->focusWidget();
  // Fatal on failure, because the key press below needs a widget to go to.
  ASSERT_EQ(focused, Child(window, UpgradeButton()));
  QTest::keyClick(focused, Qt::Key_Return);
  EXPECT_EQ(clicks, std::vector<std::string>{UpgradeButton()});
}

TEST_P(FormLayoutTest, AScreenReaderHearsWhatEachValueIsAndNoControlName) {
  ui::QtWindow window(Form(), GetParam());
  const std::pair<const char*, const char*> values[] = {{"lblManuf", "Manufacturer"},
                                                        {"lblProduct", "Product"},
                                                        {"lblVersion", "Version"},
                                                        {"lblSerialNumber", "Serial Number"},
                                                        {"Pic", "Update progress"}};
  for (const auto& [control, name] : values)
    EXPECT_EQ(Child(window, control)->accessibleName(), QString::fromLatin1(name)) << control;
  // Runs over the whole table, so a control added later cannot expose its internal name either.
  for (const ui::Control& c : Form().Controls())
    EXPECT_NE(Child(window, c.name.c_str())->accessibleName(), QString::fromStdString(c.name));
}

// The room a caption has, as the style draws the control: a label's inside, a button's less
// its frame and margins.
int Room(const QWidget& widget) {
  if (const auto* button = qobject_cast<const QPushButton*>(&widget)) {
    // A button's margins come from the style, not from contentsRect(). initFrom() copies the
    // button's state into the option, since a style may take it into account when it works out the
    // size.
    QStyleOptionButton option;
    option.initFrom(button);
    return button->width() - button->style()
                                 ->sizeFromContents(QStyle::CT_PushButton, &option, QSize(), button)
                                 .width();
  }
  return widget.contentsRect().width();
}

// The widget must be a push button or a label: the second cast is not checked, so the callers pass
// only captioned controls of these kinds.
QString TextOf(const QWidget& widget) {
  if (const auto* button = qobject_cast<const QPushButton*>(&widget)) return button->text();
  return qobject_cast<const QLabel*>(&widget)->text();
}

// Whatever face the system draws with (CI runs this once more with a fontconfig that offers
// DejaVu Sans alone, as a stock Debian has it, and UPDATER_QT_ONLY_FACE naming it), every
// caption of the table and every caption a program puts on its buttons fits its control.
TEST_P(FormLayoutTest, EveryCaptionFitsItsControlWhateverTheFace) {
  ui::QtWindow window(Form(), GetParam());
  window.Show();
  // Unset in an ordinary run, where any face will do. When set, it stops a run meant for one face
  // from passing with another.
  if (const char* face = std::getenv("UPDATER_QT_ONLY_FACE")) {
    EXPECT_EQ(QFontInfo(Child(window, "Label4")->font()).family().toStdString(), face)
        << "the system offers another face than the one this run is for";
  }
  // Measures the text and font the widget has at the moment of the call, so SetCaption has to come
  // first.
  auto expectFits = [&](const ui::Control& c) {
    const QWidget& widget = *Child(window, c.name.c_str());
    const int needs = widget.fontMetrics().horizontalAdvance(TextOf(widget));
    EXPECT_LE(needs, Room(widget)) << c.name << " cuts \"" << TextOf(widget).toStdString() << "\" ("
                                   << needs << " pixels, room for " << Room(widget) << ") in "
                                   << QFontInfo(widget.font()).family().toStdString();
  };
  for (const ui::Control& c : Form().Controls()) {
    if (!c.caption.empty()) expectFits(c);
  }
  // The captions both programs share, then the one of the program under test, then those that go
  // with the problem messages.
  std::vector<std::string_view> captions{update_protocol::kCaptionUpdating,
                                         update_protocol::kCaptionFinishing};
  captions.push_back(IsZuzev() ? zuzev::kCaptionPleaseWait : orvex::kCaptionSwitching);
  for (const auto& message : update_protocol::kProblemMessages) captions.push_back(message.caption);
  for (const ui::Control& c : Form().Controls()) {
    // A button hidden in the table shows no caption to the user, so only the visible ones are
    // tried.
    if (c.kind != ui::ControlKind::CommandButton || !c.look.visible) continue;
    // Taken before any caption is changed. In between the font may differ, as long as the text
    // fits, but with the table's caption back it must be this one again.
    const QFont first = Child(window, c.name.c_str())->font();
    for (std::string_view caption : captions) {
      window.SetCaption(c.id, caption);
      expectFits(c);
    }
    window.SetCaption(c.id, c.caption);
    EXPECT_EQ(Child(window, c.name.c_str())->font(), first)
        << c.name << ": its own caption again, in the font it had";
  }
}

// IsZuzev() compares with the first value, and any other value counts as the second program. A
// third program would need more than a new entry here.
INSTANTIATE_TEST_SUITE_P(BothPrograms, FormLayoutTest, ::testing::Values("Zuzev", "OrvexUpdate"));

TEST_F(QtWindowTest, OrvexUpdateHidesCommand2) {
  ui::QtWindow window(orvex::Layout(), "OrvexUpdate");
  window.Show();
  // The first check reads the window's own setting and the second what Qt shows. isVisible() also
  // needs the parents to be shown, so Show() has to come before both.
  EXPECT_FALSE(window.IsVisible(window.Layout().Id("Command2")));
  EXPECT_FALSE(Child(window, "Command2")->isVisible());
  EXPECT_TRUE(Child(window, "btnUpgradeFW")->isVisible());
}

TEST_F(QtWindowTest, WidthsAreKeptInTwipsAndDrawnRounded) {
  ui::QtWindow window(zuzev::Layout(), "Zuzev");
  QWidget* bar = Child(window, "Pic");
  // 337 pixels of 15 twips are 5055, and the track's 345 are 5175.
  EXPECT_FLOAT_EQ(window.WidthTwips(window.Layout().Id("Pic")), 5055.0f);
  EXPECT_FLOAT_EQ(window.WidthTwips(window.Layout().Id("Picture1")), 5175.0f);

  // The right edge is rounded, not the width alone: 180 + 2527.5 = 2707.5 twips are 180.5 pixels,
  // drawn as 181, and 181 - 12 leaves 169. The exact twips must still come back from WidthTwips.
  window.SetWidthTwips(window.Layout().Id("Pic"), 2527.5f);  // right edge at 2707.5 twips, 180.5 px
  EXPECT_FLOAT_EQ(window.WidthTwips(window.Layout().Id("Pic")), 2527.5f);
  EXPECT_EQ(bar->geometry(), QRect(12, 120, 169, 5));

  // The right edge at 187 twips is 12.47 pixels, which rounds to the bar's left edge at 12, so
  // nothing is left to draw.
  window.SetWidthTwips(window.Layout().Id("Pic"), 7.0f);  // under half a pixel
  EXPECT_FLOAT_EQ(window.WidthTwips(window.Layout().Id("Pic")), 7.0f);
  EXPECT_EQ(bar->width(), 0);

  window.SetWidthTwips(window.Layout().Id("Pic"), 5055.0f);
  EXPECT_EQ(bar->geometry(), QRect(12, 120, 337, 5));
}

TEST_F(QtWindowTest, CaptionsKeepTheirTextAndShowItPlain) {
  ui::QtWindow window(zuzev::Layout(), "Zuzev");
  // Holds a leading space, markup and characters of more than one byte, all of which have to come
  // back byte for byte. The space after the second escape also ends it: a hex escape takes in
  // every hex digit that follows.
  const std::string product = " Caf\xC3\xA9 <b>1</b> \xEF\xBF\xBD";
  window.SetCaption(window.Layout().Id("lblProduct"), product);
  EXPECT_EQ(window.Caption(window.Layout().Id("lblProduct")), product);
  const auto* label = Child<QLabel>(window, "lblProduct");
  EXPECT_EQ(label->text(), QString::fromUtf8(product.c_str()));
  // With Qt's automatic format, a text containing tags could be shown as rich text and lose them.
  EXPECT_EQ(label->textFormat(), Qt::PlainText);

  window.SetCaption(window.Layout().Id("Command4"), "Please wait...");
  EXPECT_EQ(Child<QPushButton>(window, "Command4")->text(), QString::fromLatin1("Please wait..."));
  EXPECT_EQ(window.Caption(window.Layout().Id("Command2")), "2. Load Firmware");
  // A name the table does not hold fails where it is looked up, in every backend alike.
  EXPECT_THROW(window.Layout().Id("NoSuchControl"), std::invalid_argument);
}

// Counts the paint events one widget receives.
class PaintWatch final : public QObject {
 public:
  // The destructor still uses the widget, so the widget must outlive the watch. The tests declare
  // the watch after the window's owner, which destroys it first.
  explicit PaintWatch(QWidget* widget) : widget_(widget) { widget_->installEventFilter(this); }
  ~PaintWatch() override { widget_->removeEventFilter(this); }
  int paints = 0;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Paint) ++paints;
    // The base class returns false, so the event goes on to the widget and the paint being counted
    // still takes place.
    return QObject::eventFilter(watched, event);
  }

 private:
  QWidget* widget_;
};

// How many pixels of the bar's colour the screen shows in a row from the bar's left edge:
// what the window last put on the screen, not a fresh rendering of the widgets.
int BarPixelsOnScreen(const ui::QtWindow& window) {
  const QImage screen =
      QGuiApplication::primaryScreen()->grabWindow(window.Widget()->winId()).toImage();
  // The bar is a direct child of the window, so its geometry can be used as it is in an image that
  // starts at the window's corner.
  const QRect bar = Child(window, "Pic")->geometry();
  // Row top + 2 is the middle of the bar's five. The count stops at the first pixel of another
  // colour or at the image's edge, and is 0 if the bar's first pixel already differs.
  int x = bar.left();
  while (x < screen.width() && screen.pixelColor(x, bar.top() + 2) == QColor(128, 128, 255)) ++x;
  return x - bar.left();
}

TEST_F(QtWindowTest, RepaintNowShowsANewPixelWidthAtOnceAndSkipsAnUnchangedOne) {
  ui::QtWindow window(zuzev::Layout(), "Zuzev");
  window.Show();
  // Lets the first paint reach the screen. It also comes before the watch is installed, so that
  // paint is not counted below.
  QCoreApplication::processEvents();
  ASSERT_EQ(BarPixelsOnScreen(window), 337);
  PaintWatch watch(Child(window, "Pic"));

  window.SetWidthTwips(window.Layout().Id("Pic"),
                       2527.5f);  // right edge at 2707.5 twips, 180.5 px: 169 px wide
  EXPECT_EQ(BarPixelsOnScreen(window), 337) << "the screen changes only when painted";
  window.RepaintNow(window.Layout().Id("Pic"));
  EXPECT_EQ(watch.paints, 1);
  EXPECT_EQ(BarPixelsOnScreen(window), 169);

  // 180 + 2535 = 2715 twips are exactly 181 pixels, the right edge that 180.5 was already rounded
  // to. RepaintNow has nothing new to show, yet the new twips have to be kept.
  window.SetWidthTwips(window.Layout().Id("Pic"), 2535.0f);  // 181 px: the same pixels
  window.RepaintNow(window.Layout().Id("Pic"));
  EXPECT_EQ(watch.paints, 1);
  EXPECT_FLOAT_EQ(window.WidthTwips(window.Layout().Id("Pic")), 2535.0f);

  // 180 + 2542.5 = 2722.5 twips are 181.5 pixels, drawn as 182, and 182 - 12 = 170.
  window.SetWidthTwips(window.Layout().Id("Pic"), 2542.5f);  // 181.5 px, one more
  window.RepaintNow(window.Layout().Id("Pic"));
  EXPECT_EQ(watch.paints, 2);
  EXPECT_EQ(BarPixelsOnScreen(window), 170);
}

// For 100 records the bar ends at 337 * 100 / 101 = 333.7 pixels, drawn as 334, and passes 100
// widths. For 674 records a step is about half a pixel, so some records leave the width as it was,
// and only 337 paints are expected.
struct TransferCase {
  std::size_t records;
  int barPaints;  // one per whole-pixel width the bar passes through
  int lastWidth;  // the bar ends at records / (records + 1) of its 337 px
};

// GoogleTest finds this by its name and argument type, and prints it for the parameter instead of
// the bytes of the struct.
void PrintTo(const TransferCase& c, std::ostream* out) { *out << c.records << " records"; }

class BarPaintsTest : public QtWindowTest, public ::testing::WithParamInterface<TransferCase> {};

// Zuzev's "2. Load Firmware" streams the whole image in the real window to the simulated
// device.
TEST_P(BarPaintsTest, AWholeTransferPaintsTheBarOncePerPixelItGrows) {
  const TransferCase& c = GetParam();
  testing_support::TempFolder folder;
  // The image is sized at 40 bytes a record, and the count of data reports is checked against the
  // same number of records.
  folder.WriteImage("Zuzev.bin", c.records * 40);
  auto owned = std::make_unique<ui::QtWindow>(zuzev::Layout(), "Zuzev");
  // The reference is taken before the pointer is moved into the platform. Moving a unique_ptr
  // leaves the window where it is, so the reference stays good while the platform holds it.
  ui::QtWindow& window = *owned;
  sim::SimulatedPlatform sim(zuzev::Layout(), folder.Path(), std::move(owned));
  testing_support::SimulatorGuard guard(sim.Timeline(), sim.Hid());
  sim.Timeline().SetRecording(false);
  auto config = sim::ServedDeviceConfig(sim::Program::Zuzev);
  // The device is already in its bootloader when the form loads, so the test starts at the
  // transfer itself.
  config.startMode = sim::DeviceMode::Bootloader;
  config.keepReports = false;
  auto& device = sim.Hid().Add(std::make_shared<sim::UpdatableDevice>(config));
  zuzev::FrmMain form(sim.Get());
  form.Load();
  QCoreApplication::processEvents();
  PaintWatch watch(Child(window, "Pic"));

  // Returns only when the transfer is over and the window is closed. The widgets still exist after
  // that, so the bar's last width can be read.
  form.LoadFirmware();
  EXPECT_EQ(device.DataReportsReceived(), c.records);
  EXPECT_FALSE(window.IsOpen());
  EXPECT_EQ(Child(window, "Pic")->width(), c.lastWidth);
  // One paint for each new pixel width is required, and up to two more are allowed. 100 records
  // may give 100 to 102 paints, but 32766 must not give one for each record.
  EXPECT_GE(watch.paints, c.barPaints);
  EXPECT_LE(watch.paints, c.barPaints + 2);
}

INSTANTIATE_TEST_SUITE_P(ImageSizes, BarPaintsTest,
                         ::testing::Values(TransferCase{100, 100, 334},  // 3.3 px a record
                                           TransferCase{336, 336, 336},  // just under 1 px
                                           TransferCase{674, 337, 337},
                                           TransferCase{32766, 337, 337}),  // the largest image
                         [](const auto& param) { return std::to_string(param.param.records); });

// form must be set before the first click, because the click handler looks the control's name up
// in it.
struct Recorder {
  const ui::Form* form = nullptr;  // names the clicked control
  std::vector<std::string> events;
  // The handlers hold a pointer to this recorder, so it has to stay in place for as long as they
  // can be called.
  ui::WindowHandlers Handlers() {
    return {.click = [this](ui::ControlId c) { events.push_back("click " + (*form)[c].name); },
            .unload = [this] { events.push_back("unload"); },
            .destroy = [this] { events.push_back("destroy"); }};
  }
};

TEST_F(QtWindowTest, ClicksReachTheHandlerOnlyFromEnabledButtons) {
  ui::QtWindow window(zuzev::Layout(), "Zuzev");
  Recorder recorder{&window.Layout()};
  window.SetHandlers(recorder.Handlers());
  window.Show();

  QTest::mouseClick(Child(window, "Command4"), Qt::LeftButton);
  QTest::mouseClick(Child(window, "Command2"), Qt::LeftButton);
  // A label is clicked as well, and must leave no entry in the list.
  QTest::mouseClick(Child(window, "lblManuf"), Qt::LeftButton);
  EXPECT_EQ(recorder.events, (std::vector<std::string>{"click Command4", "click Command2"}));

  window.SetEnabled(window.Layout().Id("Command4"), false);
  EXPECT_FALSE(window.IsEnabled(window.Layout().Id("Command4")));
  QTest::mouseClick(Child(window, "Command4"), Qt::LeftButton);
  // The space bar presses a focused button just as the mouse does, so disabling has to stop both.
  QTest::keyClick(Child(window, "Command4"), Qt::Key_Space);
  EXPECT_EQ(recorder.events.size(), 2u);
}

// What the close box does: the window system hands the window a close event.
void PostUserClose(const ui::QtWindow& window) {
  // Posted, not sent, so it takes effect at the next event pass, and Qt deletes the event after
  // delivery. The window handle exists only once the window has been shown, so callers call Show()
  // first.
  QCoreApplication::postEvent(window.Widget()->windowHandle(), new QCloseEvent);
}

TEST_F(QtWindowTest, CloseFromCodeAndByTheUserTakeOnePathAndUnloadOnce) {
  {
    ui::QtWindow window(zuzev::Layout(), "Zuzev");
    Recorder recorder{&window.Layout()};
    window.SetHandlers(recorder.Handlers());
    window.Show();
    window.Close();
    EXPECT_FALSE(window.IsOpen());
    EXPECT_FALSE(window.Widget()->isVisible());
    // From here on each further way to close is tried on the closed window. None may add a second
    // "unload" or keep RunUntilClosed from returning.
    window.Close();
    PostUserClose(window);
    window.ProcessPendingEvents();
    window.RunUntilClosed();
    EXPECT_EQ(recorder.events, (std::vector<std::string>{"unload", "destroy"}));
  }
  {
    ui::QtWindow window(orvex::Layout(), "OrvexUpdate");
    Recorder recorder{&window.Layout()};
    window.SetHandlers(recorder.Handlers());
    window.Show();
    PostUserClose(window);
    EXPECT_TRUE(window.IsOpen());  // nothing happens before events are processed
    window.ProcessPendingEvents();
    EXPECT_FALSE(window.IsOpen());
    EXPECT_FALSE(window.Widget()->isVisible());
    window.Close();
    window.RunUntilClosed();
    EXPECT_EQ(recorder.events, (std::vector<std::string>{"unload", "destroy"}));
  }
}

TEST_F(QtWindowTest, RunUntilClosedEndsWhenAHandlerClosesTheWindow) {
  ui::QtWindow window(zuzev::Layout(), "Zuzev");
  std::vector<std::string> events;
  window.SetHandlers({.click =
                          [&](ui::ControlId c) {
                            events.push_back("click " + window.Layout()[c].name);
                            window.Close();
                            events.push_back("handler returns");
                          },
                      .unload =
                          [&] {
                            events.push_back("unload");
                            window.Close();  // asking again from inside changes nothing
                          },
                      .destroy = [&] { events.push_back("destroy"); }});
  window.Show();
  // Queued, so that the click happens inside RunUntilClosed. A direct call would run the handler
  // before the loop has started.
  QMetaObject::invokeMethod(Child<QPushButton>(window, "Command2"), "click", Qt::QueuedConnection);
  window.RunUntilClosed();
  // "unload" comes before "handler returns" because Close() calls it at once. "destroy" waits
  // until the handler has returned, so a handler can still use the window after closing it.
  EXPECT_EQ(events,
            (std::vector<std::string>{"click Command2", "unload", "handler returns", "destroy"}));
}

TEST_F(QtWindowTest, UserCloseInTheMiddleOfATransferStopsTheLoopAtOnce) {
  ui::QtWindow window(zuzev::Layout(), "Zuzev");
  constexpr int kRecords = 100;
  constexpr int kClosedDuring = 10;
  std::vector<std::string> events;
  int sent = 0;
  int clicksDuringTransfer = 0;
  bool transferring = false;
  window.SetHandlers({.click =
                          [&](ui::ControlId) {
                            // The handler can be entered again while its own loop runs. The flag
                            // makes the inner call count itself and leave, so no second transfer
                            // starts inside the first.
                            if (transferring) {
                              ++clicksDuringTransfer;
                              return;
                            }
                            transferring = true;
                            window.SetVisible(window.Layout().Id("Pic"), true);
                            for (int record = 1; record <= kRecords; ++record) {
                              ++sent;
                              window.SetWidthTwips(window.Layout().Id("Pic"),
                                                   5055.0f * static_cast<float>(record) / kRecords);
                              window.RepaintNow(window.Layout().Id("Pic"));
                              // mouseClick delivers its events at once, so this enters the handler
                              // again from within the loop.
                              if (record == 5)
                                QTest::mouseClick(Child(window, "Command2"), Qt::LeftButton);
                              // The request is only queued here. The event pass that follows
                              // delivers it, and the check after that pass ends the loop with sent
                              // at 10.
                              if (record == kClosedDuring) PostUserClose(window);
                              window.ProcessPendingEvents();
                              if (!window.IsOpen()) break;
                            }
                            events.push_back("transfer stops after " + std::to_string(sent));
                            transferring = false;
                          },
                      .unload = [&] { events.push_back("unload after " + std::to_string(sent)); },
                      .destroy = [&] { events.push_back("destroy"); }});
  window.Show();
  QMetaObject::invokeMethod(Child<QPushButton>(window, "Command4"), "click", Qt::QueuedConnection);
  window.RunUntilClosed();
  EXPECT_EQ(events,
            (std::vector<std::string>{"unload after 10", "transfer stops after 10", "destroy"}));
  EXPECT_EQ(clicksDuringTransfer, 1);  // the handler, not the window, keeps runs apart
  // 5055 * 10 / 100 = 505.5, the width of the last record sent. It can still be read from the
  // closed window.
  EXPECT_FLOAT_EQ(window.WidthTwips(window.Layout().Id("Pic")), 505.5f);
}

// What the user did to a window that answered nothing (Zuzev's wait for the device): the same
// click on the upgrade button and the same close request, queued before the busy span's first
// pass and after it. Dropped in the first case only; a close once events pass closes.
TEST_F(QtWindowTest, InputQueuedWhileFrozenIsDroppedAtTheFirstPassOnly) {
  for (const bool beforeFirstPass : {true, false}) {
    SCOPED_TRACE(beforeFirstPass ? "queued before the first pass" : "queued after it");
    ui::QtWindow window(zuzev::Layout(), "Zuzev");
    Recorder recorder{&window.Layout()};
    window.SetHandlers(recorder.Handlers());
    window.Show();
    window.BeginBusy("A firmware update is in progress");
    // This pass is the first of the busy span. It uses up the dropping, so the input queued below
    // is handled normally.
    if (!beforeFirstPass) window.ProcessPendingEvents();
    QWidget* button = Child(window, "Command4");
    const QPointF centre = QRectF(button->rect()).center();
    // A button clicks on the release that follows a press, so both are queued. On the release no
    // button is held any more, hence NoButton as the state.
    for (const QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease})
      QCoreApplication::postEvent(
          button, new QMouseEvent(type, centre, button->mapToGlobal(centre), Qt::LeftButton,
                                  type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton,
                                  Qt::NoModifier));
    PostUserClose(window);
    window.ProcessPendingEvents();
    if (beforeFirstPass) {
      EXPECT_TRUE(recorder.events.empty());
      EXPECT_TRUE(window.IsOpen());
      // The first request was dropped for good, so it takes a new one to close the window.
      PostUserClose(window);
      window.ProcessPendingEvents();
    } else {
      // The events arrive in the order they were queued. There is no "destroy" yet, since
      // RunUntilClosed, in which the other tests see it, is not called here.
      EXPECT_EQ(recorder.events, (std::vector<std::string>{"click Command4", "unload"}));
    }
    EXPECT_FALSE(window.IsOpen()) << "a close once events pass closes as always";
    window.EndBusy();
  }
}

}  // namespace

// GoogleTest takes its own flags out of the arguments first, so Qt gets only what is left.
int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  // Never a window on the developer's screen, whoever starts the suite.
  if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  // Qt picks its platform when this object is made, so the variable has to be set before. No
  // widget may exist without the application, so it spans the whole run.
  QApplication app(argc, argv);
  return RUN_ALL_TESTS();
}
