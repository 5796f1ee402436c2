/* Both programs' controls by control ID, for the driver (C) from the forms (C++). */
#pragma once

#include <wchar.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The control's name in the form of the window of that class; null when there is none. */
const char* UpdaterControlName(const wchar_t* windowClass, int controlId);
/* The control ID of the named control; 0 when there is none. */
int UpdaterControlId(const wchar_t* windowClass, const char* name);
/* The control ID of the control's frame; 0 when it lies in the client area. */
int UpdaterControlParentId(const wchar_t* windowClass, int controlId);

#ifdef __cplusplus
}
#endif
