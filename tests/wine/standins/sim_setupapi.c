/* A stand-in setupapi.dll for the Wine tests: lists the interfaces that the stand-in hid.dll
 * reports present at the moment of the SetupDiGetClassDevsA call, as SetupAPI would. */
#define _SETUPAPI_
#include <windows.h>

#include <setupapi.h>

#include <stddef.h>
#include <stdlib.h>
#include <string.h>

/* Asked with a rising index; the first FALSE ends the list, so the numbers of the present
   interfaces must have no gaps. */
__declspec(dllimport) BOOL WINAPI SimHid_Interface(DWORD index, char* path, DWORD size);

#define MAX_INTERFACES 8
#define SET_MAGIC 0x54455344u

/* What an HDEVINFO points to here: a snapshot filled once by SetupDiGetClassDevsA, read by the two
   query calls and freed by SetupDiDestroyDeviceInfoList. */
typedef struct {
  DWORD magic;
  DWORD count;
  GUID guid;
  char path[MAX_INTERFACES][MAX_PATH];
} InterfaceSet;

static InterfaceSet* SetOf(HDEVINFO set) {
  InterfaceSet* s = (InterfaceSet*)set;
  return s && s != INVALID_HANDLE_VALUE && s->magic == SET_MAGIC ? s : NULL;
}

HDEVINFO WINAPI SetupDiGetClassDevsA(const GUID* guid, PCSTR enumerator, HWND parent, DWORD flags) {
  (void)enumerator;
  (void)parent;
  if (!guid || flags != (DIGCF_PRESENT | DIGCF_DEVICEINTERFACE)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  InterfaceSet* s = calloc(1, sizeof *s);
  if (!s) return INVALID_HANDLE_VALUE;
  s->magic = SET_MAGIC;
  s->guid = *guid;
  /* With two interfaces present, indexes 0 and 1 succeed, index 2 fails and count stays 2; a ninth
     interface would not be listed. */
  while (s->count < MAX_INTERFACES && SimHid_Interface(s->count, s->path[s->count], MAX_PATH))
    ++s->count;
  return s;
}

BOOL WINAPI SetupDiEnumDeviceInterfaces(HDEVINFO set, PSP_DEVINFO_DATA info, const GUID* guid,
                                        DWORD index, PSP_DEVICE_INTERFACE_DATA data) {
  (void)info;
  InterfaceSet* s = SetOf(set);
  if (!s || !guid || !data || data->cbSize != sizeof *data) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  /* A class other than the one the set was made for ends the enumeration just as running past the
     last index does. */
  if (index >= s->count || memcmp(guid, &s->guid, sizeof *guid)) {
    SetLastError(ERROR_NO_MORE_ITEMS);
    return FALSE;
  }
  data->InterfaceClassGuid = s->guid;
  data->Flags = SPINT_ACTIVE;
  /* SetupDiGetDeviceInterfaceDetailA finds the path again by this index alone, so callers must
     hand the structure over unchanged. */
  data->Reserved = index;
  return TRUE;
}

BOOL WINAPI SetupDiGetDeviceInterfaceDetailA(HDEVINFO set, PSP_DEVICE_INTERFACE_DATA data,
                                             PSP_DEVICE_INTERFACE_DETAIL_DATA_A detail, DWORD size,
                                             PDWORD required, PSP_DEVINFO_DATA info) {
  (void)info;
  InterfaceSet* s = SetOf(set);
  if (!s || !data || data->Reserved >= s->count) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const char* path = s->path[data->Reserved];
  /* DevicePath starts at offset 4, so a path of 10 characters needs 4 + 10 + 1 = 15 bytes. Callers
     get this figure even when the call then fails for want of room. */
  const DWORD needed =
      (DWORD)(offsetof(SP_DEVICE_INTERFACE_DETAIL_DATA_A, DevicePath) + strlen(path) + 1);
  if (required) *required = needed;
  if (!detail || size < needed) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  /* cbSize is the size of the fixed structure, not of the caller's buffer. */
  if (detail->cbSize != sizeof *detail) {
    SetLastError(ERROR_INVALID_USER_BUFFER);
    return FALSE;
  }
  memcpy(detail->DevicePath, path, strlen(path) + 1);
  return TRUE;
}

BOOL WINAPI SetupDiDestroyDeviceInfoList(HDEVINFO set) {
  InterfaceSet* s = SetOf(set);
  if (!s) return FALSE;
  s->magic = 0;
  free(s);
  return TRUE;
}
