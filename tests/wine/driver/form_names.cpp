// Both programs' controls by control ID, from the programs' own forms: the driver finds a
// control of a window it reads from outside by ID, never by a text a screen reader would hear.
#include "form_names.h"

#include <stdexcept>
#include <string>

#include "retrying_updater/frm_main.h"
#include "single_pass_updater/frm_main.h"
#include "toolkit/win32/win32_window.h"

namespace {

const ui::Form* FormOf(const wchar_t* windowClass) {
  if (windowClass == nullptr) return nullptr;
  if (ui::WindowClassName(zuzev::Settings().name) == windowClass) return &zuzev::Layout();
  if (ui::WindowClassName(orvex::Settings().name) == windowClass) return &orvex::Layout();
  return nullptr;
}

}  // namespace

extern "C" const char* UpdaterControlName(const wchar_t* windowClass, int controlId) {
  const ui::Form* form = FormOf(windowClass);
  const int index = controlId - ui::kFirstControlId;
  if (form == nullptr || index < 0 || static_cast<std::size_t>(index) >= form->Controls().size())
    return nullptr;
  return form->Controls()[static_cast<std::size_t>(index)].name.c_str();
}

extern "C" int UpdaterControlId(const wchar_t* windowClass, const char* name) {
  const ui::Form* form = FormOf(windowClass);
  if (form == nullptr || name == nullptr) return 0;
  try {
    return ui::kFirstControlId + static_cast<int>(form->Id(name).Index());
  } catch (const std::invalid_argument&) {
    return 0;
  }
}

extern "C" int UpdaterControlParentId(const wchar_t* windowClass, int controlId) {
  const ui::Form* form = FormOf(windowClass);
  const int index = controlId - ui::kFirstControlId;
  if (form == nullptr || index < 0 || static_cast<std::size_t>(index) >= form->Controls().size())
    return 0;
  const ui::Control& c = form->Controls()[static_cast<std::size_t>(index)];
  return c.parent ? ui::kFirstControlId + static_cast<int>(c.parent->Index()) : 0;
}
