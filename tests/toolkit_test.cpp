// Forms built from their tables, and the one conversion of twips to pixels.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>

#include "retrying_updater/frm_main.h"
#include "single_pass_updater/frm_main.h"
#include "toolkit/ui.h"

namespace {

using enum ui::ControlKind;

// Builds forms from small tables of rows and checks how names become `ControlId`s, how parents are
// linked and which tables are refused, then checks the layouts of the two real programs and the
// conversion of twips to pixels. These rows are the sound table shared by the tests that need a
// form: a frame, a label inside it and a button with no parent. The four numbers in a row are
// left, top, width and height in twips, the same order `ToPixels` takes.
constexpr std::array<ui::ControlRow, 3> kRows{{
    {"Frame1", Frame, "", 120, 0, 5175, 1695, {}, "", {}},
    {"lblManuf", Label, "", 1560, 240, 3540, 330, {}, "Frame1", {}},
    {"Command4", CommandButton, "Upgrade Firmware", 1500, 2040, 2415, 495, {}, "", {}},
}};

TEST(Form, OwnsItsTextAndFindsEveryControlByName) {
  std::string title = "Firmware Update";
  const ui::Form form({title, 5415, 3285, kRows});
  title = "changed";  // the form keeps its own copy
  EXPECT_EQ(form.Title(), "Firmware Update");
  ASSERT_EQ(form.Controls().size(), 3u);
  for (std::size_t i = 0; i < kRows.size(); ++i) {
    const ui::ControlId id = form.Id(kRows[i].name);
    // An id's index is the row's position in the table, so the order of the rows is kept.
    EXPECT_EQ(id.Index(), i);
    EXPECT_EQ(form[id].name, kRows[i].name);
    EXPECT_EQ(form[id].caption, kRows[i].caption);
  }
  // The parent's name is resolved to an id when the form is built; an empty name gives no parent
  // at all.
  EXPECT_EQ(form[form.Id("lblManuf")].parent, form.Id("Frame1"));
  EXPECT_FALSE(form[form.Id("Command4")].parent.has_value());
}

TEST(Form, ATableThatCannotBeRenderedIsRefusedWhenTheFormIsBuilt) {
  struct Case {
    const char* what;
    std::array<ui::ControlRow, 2> rows;
  };
  // The first row is sound in each case, and the second breaks one rule, so the refusal can be put
  // down to that rule.
  const Case cases[] = {
      {"a name twice",
       {{{"Pic", PictureBox, "", 0, 0, 1, 1, {}, "", {}},
         {"Pic", PictureBox, "", 0, 0, 1, 1, {}, "", {}}}}},
      {"a control without a name",
       {{{"Pic", PictureBox, "", 0, 0, 1, 1, {}, "", {}},
         {"", Label, "", 0, 0, 1, 1, {}, "", {}}}}},
      {"a parent that is not in the table",
       {{{"Pic", PictureBox, "", 0, 0, 1, 1, {}, "", {}},
         {"lblManuf", Label, "", 0, 0, 1, 1, {}, "Frame9", {}}}}},
      {"a parent that is no frame",
       {{{"Pic", PictureBox, "", 0, 0, 1, 1, {}, "", {}},
         {"lblManuf", Label, "", 0, 0, 1, 1, {}, "Pic", {}}}}},
  };
  for (const Case& c : cases)
    EXPECT_THROW(ui::Form({"Firmware Update", 100, 100, c.rows}), std::invalid_argument) << c.what;
}

TEST(Form, ANameThatIsNotInTheTableFailsWhereItIsLookedUp) {
  const ui::Form form({"Firmware Update", 5415, 3285, kRows});
  try {
    form.Id("btnUpgradeFW");
    FAIL() << "no error for a name the table does not hold";
  } catch (const std::invalid_argument& e) {
    // The message must carry the name asked for, so that a mistyped name can be traced from the
    // error alone.
    EXPECT_NE(std::string(e.what()).find("btnUpgradeFW"), std::string::npos) << e.what();
  }
}

TEST(Form, BothWindowsHoldThePanelFirstThenTheirOwnRows) {
  for (const ui::Form* form : {&zuzev::Layout(), &orvex::Layout()}) {
    // Thirteen controls have indices 0 to 12. `Pic` at 9 opens the program's own rows, after the
    // nine of the panel, so adding a panel row shifts the numbers here.
    ASSERT_EQ(form->Controls().size(), 13u);
    EXPECT_EQ(form->Controls().front().name, "Frame1");
    EXPECT_EQ(form->Controls()[9].name, "Pic");
    EXPECT_EQ(form->Controls().back().name, "Command2");
  }
}

TEST(ToPixels, ConvertsEdgesSoThatControlsThatTouchInTwipsTouchOnScreen) {
  // At 144 dpi 15 twips are a pixel and a half: two rows 15 twips high, one on the other,
  // would overlap if each size were rounded on its own.
  const ui::PixelRect upper = ui::ToPixels(0, 15, 15, 15, 144);
  // The shared edge lies at 30 twips, which is 3 pixels for both rows. The upper one starts at
  // 1.5, rounded to 2, so its height becomes 1 and not the 2 that rounding 1.5 alone would give.
  const ui::PixelRect lower = ui::ToPixels(0, 30, 15, 15, 144);
  EXPECT_EQ(upper.top + upper.height, lower.top);
  // At 96 dpi a pixel is 15 twips: 120 gives 8, 5175 gives 345 and 1695 gives 113.
  EXPECT_EQ(ui::ToPixels(120, 0, 5175, 1695, 96), (ui::PixelRect{8, 0, 345, 113}));
  // The bar's fractional widths in the middle of a transfer.
  EXPECT_EQ(ui::ToPixels(180, 1800, 1263.75, 75, 96).width, 84);
  // The left edge is 12 pixels and the right 2707.5 / 15 = 180.5, rounded to 181, which leaves
  // 169.
  EXPECT_EQ(ui::ToPixels(180, 1800, 2527.5, 75, 96).width, 169);
}

TEST(ToPixels, AWidthThatIsNoSizeDrawsNothing) {
  for (const double width : {-1.0, -1.0e9, std::numeric_limits<double>::quiet_NaN(),
                             std::numeric_limits<double>::infinity()})
    EXPECT_EQ(ui::ToPixels(180, 1800, width, 75, 96).width, 0) << width;
  // A finite but absurd width is limited instead of drawn as nothing: 1.0e12 twips would be about
  // 67 billion pixels, more than a 32-bit integer holds.
  EXPECT_LT(ui::ToPixels(180, 1800, 1.0e12, 75, 96).width, 100000);
}

}  // namespace
