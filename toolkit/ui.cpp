/*
 * Turns a literal table of controls into a checked Form and converts twips to pixels. The
 * constructor works in two passes: the first copies the rows and gives each an id equal to its
 * position, the second resolves parent names to those ids. Bad tables end in
 * std::invalid_argument, so no half-built Form is left behind.
 */
#include "toolkit/ui.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

namespace ui {
namespace {

// Far beyond any screen, yet well within what a window's coordinates can hold.
constexpr double kLargestTwips = 1.0e6;

OwnedFont Own(const Font& font) {
  return {std::string(font.name), font.points, font.bold, font.charset};
}

}  // namespace

Form::Form(const FormTable& table)
    : title_(table.title), clientWidth_(table.clientWidth), clientHeight_(table.clientHeight) {
  // An id stores its index in 16 bits; at most 65535 rows keeps every index within range.
  if (table.rows.size() > std::numeric_limits<std::uint16_t>::max())
    throw std::invalid_argument("form '" + title_ + "' has too many controls");
  controls_.reserve(table.rows.size());
  for (const ControlRow& row : table.rows) {
    if (row.name.empty())
      throw std::invalid_argument("form '" + title_ + "': a control has no name");
    // Find sees just the rows added so far, so a duplicate is reported at its second appearance.
    if (Find(row.name))
      throw std::invalid_argument("form '" + title_ + "' names '" + std::string(row.name) +
                                  "' twice");
    const ControlId id(static_cast<std::uint16_t>(controls_.size()));
    // The copied look still views the table's text; the separate accessibleName string is the one
    // that does not depend on the table staying alive.
    controls_.push_back({id, std::string(row.name), row.kind, std::string(row.caption), row.left,
                         row.top, row.width, row.height,
                         row.font ? std::optional<OwnedFont>(Own(*row.font)) : std::nullopt,
                         std::nullopt, row.look, std::string(row.look.accessibleName)});
  }
  // Parents by name once every control is known, so a table may list a frame after its labels.
  for (std::size_t i = 0; i < table.rows.size(); ++i) {
    const std::string_view parent = table.rows[i].parent;
    if (parent.empty()) continue;
    const std::optional<ControlId> frame = Find(parent);
    if (!frame || controls_[frame->Index()].kind != ControlKind::Frame)
      throw std::invalid_argument("form control '" + controls_[i].name + "' lies in '" +
                                  std::string(parent) + "', which is no frame of the form");
    controls_[i].parent = frame;
  }
}

std::optional<ControlId> Form::Find(std::string_view name) const {
  const auto it = std::find_if(controls_.begin(), controls_.end(),
                               [name](const Control& c) { return c.name == name; });
  if (it == controls_.end()) return std::nullopt;
  return it->id;
}

ControlId Form::Id(std::string_view name) const {
  if (const std::optional<ControlId> id = Find(name)) return *id;
  throw std::invalid_argument("form '" + title_ + "' has no control '" + std::string(name) + "'");
}

int TwipsToPixels(double twips, double dpi) {
  const double pixels = twips * dpi / 1440.0;
  // The cast drops the fraction towards zero, so the half is added away from zero. At 96 dpi, 100
  // twips are 6.67 pixels and give 7, and -100 gives -7.
  return static_cast<int>(pixels < 0 ? pixels - 0.5 : pixels + 0.5);
}

PixelRect ToPixels(Twips left, Twips top, double width, Twips height, double dpi) {
  // Infinite widths become zero here too, and the upper limit keeps a huge width from overflowing
  // the int conversion.
  const double kept = std::isfinite(width) ? std::clamp(width, 0.0, kLargestTwips) : 0.0;
  const int x = TwipsToPixels(left, dpi);
  const int y = TwipsToPixels(top, dpi);
  // At 96 dpi, left 10 and width 40 give edges at 1 and 3, so a width of 2, though 40 twips alone
  // would round to 3. A neighbour starting at 50 also lands on 3, leaving no gap or overlap.
  return {x, y, TwipsToPixels(left + kept, dpi) - x, TwipsToPixels(top + height, dpi) - y};
}

}  // namespace ui
