/* Drives an updater window from outside, as a person at the screen would.
 *
 *   driver wait-window MS           wait for "Firmware Update" to show, load and paint; print its
 *                                   place and client size
 *   driver dump                     print every child: id, class, rect, control name, text, ...
 *   driver click CAPTION            click the button with that caption (its BN_CLICKED)
 *   driver close                    post WM_CLOSE, like the close box
 *   driver watch MS                 print each change of any child until the window is gone
 *   driver wait-pic PX MS           wait until the bar "Pic" is shown and PX pixels wide
 *   driver query-end-session MS     ask the window whether the session may end, as Windows
 *                                   does at a logoff or shutdown; print its answer
 *   driver move-loop PX MS          start a move loop of the window (Alt+Space, Move), wait
 *                                   until the bar has grown PX pixels inside it, end it
 *   driver nc-point close|caption   print the screen point in the middle of the close box, or
 *                                   of the caption's free part, as the window hit-tests it
 *   driver gui-state                print whether the window holds the mouse capture, runs a
 *                                   move loop or a menu
 *   driver list-hid                 list the system's HID interfaces with their IDs
 *   driver plain-load               LoadLibraryW(L"hid.dll") with the default search order
 *   driver pipe-server NAME STOP MS serve the pipe \\.\pipe\NAME; print "listening", then
 *                                   "a client connected" (exit 1) as soon as one does, or
 *                                   "nobody came" once the file STOP exists (or after MS)
 *
 * Exit code 0 on success, 1 on a failed check, 2 on a time-out. Rectangles are in pixels,
 * relative to the window's client area. Each child says whether it has drawn what it shows
 * (painted=1): a state between two calls of the program that no paint ever showed is not what
 * a person at the screen sees. Controls are named by their IDs in the programs'
 * forms (form_names.h).
 */
#include <windows.h>

#include "form_names.h"

#include <setupapi.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <wchar.h>

#define TITLE L"Firmware Update"
#define MAX_CHILDREN 64
#define TEXT_MAX 256

static void PrintUtf8(const WCHAR* text) {
  char out[4 * TEXT_MAX];
  int n = WideCharToMultiByte(CP_UTF8, 0, text, -1, out, sizeof out, NULL, NULL);
  if (n > 0) fputs(out, stdout);
}

static HWND FindUpdater(void) { return FindWindowW(NULL, TITLE); }

static HWND WaitForUpdater(DWORD ms) {
  ULONGLONG end = GetTickCount64() + ms;
  for (;;) {
    HWND w = FindUpdater();
    if (w && IsWindowVisible(w)) return w;
    if (GetTickCount64() >= end) return NULL;
    Sleep(20);
  }
}

/* WM_GETTEXT, bounded: while the program sleeps it answers no message, and a watch must go
 * on sampling; the text the system keeps for the window serves then. */
static void TextOf(HWND w, WCHAR* out) {
  DWORD_PTR copied = 0;
  out[0] = 0;
  if (!SendMessageTimeoutW(w, WM_GETTEXT, TEXT_MAX, (LPARAM)out, SMTO_ABORTIFHUNG, 10, &copied))
    GetWindowTextW(w, out, TEXT_MAX);
  out[TEXT_MAX - 1] = 0;
}

typedef struct {
  HWND hwnd;
  int id;
  const char* name;
  WCHAR cls[32];
  WCHAR text[TEXT_MAX];
  int visible, enabled, painted;
  RECT rect;
} Child;

typedef struct {
  HWND top;
  WCHAR topClass[64];
  Child child[MAX_CHILDREN];
  int count;
} Snapshot;

static BOOL CALLBACK Collect(HWND w, LPARAM param) {
  Snapshot* s = (Snapshot*)param;
  if (s->count >= MAX_CHILDREN) return FALSE;
  Child* c = &s->child[s->count++];
  c->hwnd = w;
  c->id = GetDlgCtrlID(w);
  c->name = UpdaterControlName(s->topClass, c->id);
  GetClassNameW(w, c->cls, 32);
  TextOf(w, c->text);
  c->visible = IsWindowVisible(w) ? 1 : 0;
  c->enabled = IsWindowEnabled(w) ? 1 : 0;
  c->painted = GetUpdateRect(w, NULL, FALSE) ? 0 : 1;
  GetWindowRect(w, &c->rect);
  MapWindowPoints(NULL, s->top, (POINT*)&c->rect, 2);
  return TRUE;
}

static void Take(HWND top, Snapshot* s) {
  s->top = top;
  s->topClass[0] = 0;
  GetClassNameW(top, s->topClass, 64);
  s->count = 0;
  EnumChildWindows(top, Collect, (LPARAM)s);
}

static void PrintChild(const Child* c) {
  printf("painted=%d id=%d class=", c->painted, c->id);
  PrintUtf8(c->cls);
  printf(" visible=%d enabled=%d x=%ld y=%ld w=%ld h=%ld name=%s text=", c->visible, c->enabled,
         c->rect.left, c->rect.top, c->rect.right - c->rect.left, c->rect.bottom - c->rect.top,
         c->name ? c->name : "-");
  PrintUtf8(c->text);
  printf("\n");
}

static int SameChild(const Child* a, const Child* b) {
  return a->visible == b->visible && a->enabled == b->enabled && a->painted == b->painted &&
         !wcscmp(a->text, b->text) &&
         EqualRect(&a->rect, &b->rect);
}

static BOOL CALLBACK FindUnpainted(HWND w, LPARAM param) {
  if (IsWindowVisible(w) && GetUpdateRect(w, NULL, FALSE)) {
    *(int*)param = 1;
    return FALSE;
  }
  return TRUE;
}

/* Whether the window and every visible child have drawn what they were last asked to. */
static int Painted(HWND top) {
  int unpainted = GetUpdateRect(top, NULL, FALSE) ? 1 : 0;
  if (!unpainted) EnumChildWindows(top, FindUnpainted, (LPARAM)&unpainted);
  return !unpainted;
}

/* The program's thread answers no message until its load step (the search, the identity
 * panel) is over and its loop runs; then it paints what it shows. */
static int WaitUntilLoadedAndPainted(HWND w, ULONGLONG end) {
  DWORD_PTR ignored = 0;
  ULONGLONG now = GetTickCount64();
  if (now >= end) return 0;
  if (!SendMessageTimeoutW(w, WM_NULL, 0, 0, SMTO_NORMAL, (UINT)(end - now), &ignored)) return 0;
  while (!Painted(w)) {
    if (GetTickCount64() >= end) return 0;
    Sleep(20);
  }
  return 1;
}

static int CmdWaitWindow(DWORD ms) {
  ULONGLONG end = GetTickCount64() + ms;
  HWND w = WaitForUpdater(ms);
  if (!w || !WaitUntilLoadedAndPainted(w, end)) return 2;
  RECT r, client;
  GetWindowRect(w, &r);
  GetClientRect(w, &client);
  LONG style = GetWindowLongW(w, GWL_STYLE);
  printf(
      "window x=%ld y=%ld w=%ld h=%ld client=%ldx%ld screen=%dx%d minbox=%d maxbox=%d "
      "sizable=%d sysmenu=%d\n",
      r.left, r.top, r.right - r.left, r.bottom - r.top, client.right, client.bottom,
      GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN), (style & WS_MINIMIZEBOX) != 0,
      (style & WS_MAXIMIZEBOX) != 0, (style & WS_THICKFRAME) != 0, (style & WS_SYSMENU) != 0);
  return 0;
}

static int CmdDump(void) {
  HWND w = FindUpdater();
  if (!w) return 1;
  Snapshot s;
  Take(w, &s);
  for (int i = 0; i < s.count; ++i) PrintChild(&s.child[i]);
  return 0;
}

static int CmdClick(const WCHAR* caption) {
  HWND w = FindUpdater();
  if (!w) return 1;
  Snapshot s;
  Take(w, &s);
  for (int i = 0; i < s.count; ++i) {
    if (!_wcsicmp(s.child[i].cls, L"Button") && !wcscmp(s.child[i].text, caption)) {
      /* What a click on the button tells its parent. BM_CLICK would go through the button's
       * mouse capture, which under Wine an activation change arriving late from the X server
       * can cancel, so that now and then a click was lost on a busy machine. A disabled or
       * hidden button, as under a person's mouse, does nothing. */
      HWND button = s.child[i].hwnd;
      if (!IsWindowEnabled(button) || !IsWindowVisible(button)) {
        printf("clicked id=%d, which does nothing now (disabled or hidden)\n", s.child[i].id);
        return 0;
      }
      PostMessageW(GetParent(button), WM_COMMAND, MAKEWPARAM(s.child[i].id, BN_CLICKED),
                   (LPARAM)button);
      printf("clicked id=%d\n", s.child[i].id);
      return 0;
    }
  }
  return 1;
}

static int CmdClose(void) {
  HWND w = FindUpdater();
  if (!w) return 1;
  PostMessageW(w, WM_CLOSE, 0, 0);
  printf("close-posted t=%llu\n", (unsigned long long)GetTickCount64());
  return 0;
}

static int CmdWatch(DWORD ms) {
  HWND w = FindUpdater();
  if (!w) return 1;
  ULONGLONG start = GetTickCount64(), end = start + ms;
  static Snapshot before, now;
  Take(w, &before);
  for (int i = 0; i < before.count; ++i) PrintChild(&before.child[i]);
  while (IsWindow(w)) {
    if (GetTickCount64() >= end) return 2;
    Sleep(5);
    Take(w, &now);
    if (!IsWindow(w)) break;
    for (int i = 0; i < now.count; ++i) {
      const Child* c = &now.child[i];
      int changed = 1;
      for (int j = 0; j < before.count; ++j)
        if (before.child[j].hwnd == c->hwnd) changed = !SameChild(&before.child[j], c);
      if (changed) {
        printf("t=%llu ", (unsigned long long)(GetTickCount64() - start));
        PrintChild(c);
      }
    }
    before = now;
    fflush(stdout);
  }
  printf("gone t=%llu\n", (unsigned long long)(GetTickCount64() - start));
  return 0;
}

/* A control of the window's client area by its name in the program's form. */
static HWND FindControl(HWND top, const char* name) {
  WCHAR cls[64] = L"";
  GetClassNameW(top, cls, 64);
  const int id = UpdaterControlId(cls, name);
  if (!id || UpdaterControlParentId(cls, id)) return NULL;
  return GetDlgItem(top, id);
}

static long WidthOf(HWND w) {
  RECT r;
  GetWindowRect(w, &r);
  return r.right - r.left;
}

static int CmdWaitPic(long px, DWORD ms) {
  HWND w = FindUpdater();
  if (!w) return 1;
  HWND pic = FindControl(w, "Pic");
  if (!pic) return 1;
  ULONGLONG end = GetTickCount64() + ms;
  for (;;) {
    RECT r;
    GetWindowRect(pic, &r);
    /* Only as drawn: a width set and not yet painted may never be seen. */
    if (IsWindowVisible(pic) && !GetUpdateRect(pic, NULL, FALSE) && r.right - r.left >= px) {
      printf("pic width=%ld\n", r.right - r.left);
      return 0;
    }
    if (GetTickCount64() >= end) return 2;
    Sleep(5);
  }
}

static int CmdQueryEndSession(DWORD ms) {
  HWND w = FindUpdater();
  if (!w) return 1;
  DWORD_PTR answer = 0;
  if (!SendMessageTimeoutW(w, WM_QUERYENDSESSION, 0, 0, SMTO_NORMAL, ms, &answer)) {
    printf("query-end-session no-answer\n");
    return 0;
  }
  printf("query-end-session answer=%lu\n", (unsigned long)answer);
  return 0;
}

static DWORD GuiFlags(HWND w) {
  GUITHREADINFO info = {sizeof info};
  return GetGUIThreadInfo(GetWindowThreadProcessId(w, NULL), &info) ? info.flags : 0;
}

static int CmdMoveLoop(long px, DWORD ms) {
  HWND w = FindUpdater();
  if (!w) return 1;
  HWND pic = FindControl(w, "Pic");
  if (!pic) return 1;
  ULONGLONG end = GetTickCount64() + ms;
  PostMessageW(w, WM_SYSCOMMAND, SC_MOVE, 0);
  while (!(GuiFlags(w) & GUI_INMOVESIZE)) {
    if (GetTickCount64() >= end) return 2;
    Sleep(5);
  }
  long from = WidthOf(pic), now = from;
  ULONGLONG entered = GetTickCount64();
  int rc = 0;
  while ((now = WidthOf(pic)) < from + px) {
    if (!(GuiFlags(w) & GUI_INMOVESIZE)) {
      rc = 1; /* the loop ended before the bar had grown */
      break;
    }
    if (GetTickCount64() >= end) {
      rc = 2;
      break;
    }
    Sleep(5);
  }
  printf("move-loop bar from %ld to %ld in %llu ms inside the loop\n", from, now,
         (unsigned long long)(GetTickCount64() - entered));
  PostMessageW(w, WM_KEYDOWN, VK_ESCAPE, 0);
  while ((GuiFlags(w) & GUI_INMOVESIZE) && GetTickCount64() < end + 5000) Sleep(5);
  return rc;
}

/* The middle of the points of the window's frame that hit-test as CODE. Asked while the
 * program answers; the caption's free part is left of its buttons. */
static int CmdNcPoint(const WCHAR* what) {
  HWND w = FindUpdater();
  if (!w) return 1;
  LRESULT want = !wcscmp(what, L"close") ? HTCLOSE : !wcscmp(what, L"caption") ? HTCAPTION : 0;
  if (!want) return 1;
  RECT r, client;
  GetWindowRect(w, &r);
  GetClientRect(w, &client);
  POINT origin = {0, 0};
  ClientToScreen(w, &origin);
  long sx = 0, sy = 0, n = 0, left = r.right, right = r.left;
  for (long y = r.top; y < origin.y; ++y) {
    for (long x = r.left; x < r.right; ++x) {
      DWORD_PTR code = 0;
      if (!SendMessageTimeoutW(w, WM_NCHITTEST, 0, MAKELPARAM(x, y), SMTO_NORMAL, 2000, &code))
        return 2;
      if ((LRESULT)code != want) continue;
      sx += x;
      sy += y;
      ++n;
      if (x < left) left = x;
      if (x > right) right = x;
    }
  }
  if (!n) return 1;
  /* The caption's middle row, halfway between its left end and the buttons. */
  long x = want == HTCAPTION ? (left + right) / 2 : sx / n;
  printf("nc-point x=%ld y=%ld\n", x, sy / n);
  return 0;
}

static int CmdGuiState(void) {
  HWND w = FindUpdater();
  if (!w) return 1;
  GUITHREADINFO info = {sizeof info};
  if (!GetGUIThreadInfo(GetWindowThreadProcessId(w, NULL), &info)) return 1;
  printf("gui-state capture=%d movesize=%d menu=%d\n", info.hwndCapture == w,
         (info.flags & GUI_INMOVESIZE) != 0, (info.flags & (GUI_INMENUMODE | GUI_SYSTEMMENUMODE)) != 0);
  return 0;
}

typedef void(WINAPI* GetHidGuidFn)(GUID*);
typedef BOOLEAN(WINAPI* GetAttributesFn)(HANDLE, void*);
typedef HDEVINFO(WINAPI* GetClassDevsFn)(const GUID*, PCSTR, HWND, DWORD);
typedef BOOL(WINAPI* EnumInterfacesFn)(HDEVINFO, PSP_DEVINFO_DATA, const GUID*, DWORD,
                                       PSP_DEVICE_INTERFACE_DATA);
typedef BOOL(WINAPI* DetailFn)(HDEVINFO, PSP_DEVICE_INTERFACE_DATA,
                               PSP_DEVICE_INTERFACE_DETAIL_DATA_A, DWORD, PDWORD, PSP_DEVINFO_DATA);
typedef BOOL(WINAPI* DestroyFn)(HDEVINFO);

typedef struct {
  ULONG Size;
  USHORT VendorID, ProductID, VersionNumber;
} Attributes;

static int CmdListHid(void) {
  HMODULE hid = LoadLibraryExW(L"hid.dll", NULL, LOAD_LIBRARY_SEARCH_SYSTEM32);
  HMODULE setup = LoadLibraryExW(L"setupapi.dll", NULL, LOAD_LIBRARY_SEARCH_SYSTEM32);
  if (!hid || !setup) return 1;
  GetHidGuidFn getGuid = (GetHidGuidFn)(void (*)(void))GetProcAddress(hid, "HidD_GetHidGuid");
  GetAttributesFn getAttributes =
      (GetAttributesFn)(void (*)(void))GetProcAddress(hid, "HidD_GetAttributes");
  GetClassDevsFn classDevs =
      (GetClassDevsFn)(void (*)(void))GetProcAddress(setup, "SetupDiGetClassDevsA");
  EnumInterfacesFn enumInterfaces =
      (EnumInterfacesFn)(void (*)(void))GetProcAddress(setup, "SetupDiEnumDeviceInterfaces");
  DetailFn detailOf =
      (DetailFn)(void (*)(void))GetProcAddress(setup, "SetupDiGetDeviceInterfaceDetailA");
  DestroyFn destroy =
      (DestroyFn)(void (*)(void))GetProcAddress(setup, "SetupDiDestroyDeviceInfoList");
  if (!getGuid || !getAttributes || !classDevs || !enumInterfaces || !detailOf || !destroy)
    return 1;
  GUID guid;
  getGuid(&guid);
  HDEVINFO set = classDevs(&guid, NULL, NULL, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
  if (set == INVALID_HANDLE_VALUE) return 1;
  SP_DEVICE_INTERFACE_DATA data = {sizeof data};
  for (DWORD i = 0; enumInterfaces(set, NULL, &guid, i, &data); ++i) {
    DWORD needed = 0;
    detailOf(set, &data, NULL, 0, &needed, NULL);
    if (needed < sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A) || needed > 4096) continue;
    PSP_DEVICE_INTERFACE_DETAIL_DATA_A detail = calloc(1, needed);
    if (!detail) break;
    detail->cbSize = sizeof *detail;
    if (detailOf(set, &data, detail, needed, NULL, NULL)) {
      HANDLE h = CreateFileA(detail->DevicePath, 0, FILE_SHARE_READ | FILE_SHARE_WRITE, NULL,
                             OPEN_EXISTING, 0, NULL);
      Attributes a = {sizeof a};
      if (h != INVALID_HANDLE_VALUE && getAttributes(h, &a))
        printf("hid vid=%04X pid=%04X path=%s\n", a.VendorID, a.ProductID, detail->DevicePath);
      else
        printf("hid unopened path=%s\n", detail->DevicePath);
      if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
    }
    free(detail);
  }
  destroy(set);
  return 0;
}

static int CmdPlainLoad(void) {
  HMODULE m = LoadLibraryW(L"hid.dll");
  WCHAR path[MAX_PATH] = L"";
  if (m) GetModuleFileNameW(m, path, MAX_PATH);
  printf("loaded=");
  PrintUtf8(path);
  printf("\n");
  return m ? 0 : 1;
}

static int CmdPipeServer(const WCHAR* name, const WCHAR* stop, DWORD ms) {
  WCHAR full[MAX_PATH];
  swprintf(full, MAX_PATH, L"\\\\.\\pipe\\%ls", name);
  HANDLE pipe = CreateNamedPipeW(full, PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED, PIPE_TYPE_BYTE,
                                 1, 4096, 4096, 0, NULL);
  if (pipe == INVALID_HANDLE_VALUE) return 1;
  OVERLAPPED waiting = {0};
  waiting.hEvent = CreateEventW(NULL, TRUE, FALSE, NULL);
  int came = 0;
  if (!ConnectNamedPipe(pipe, &waiting)) {
    const DWORD error = GetLastError();
    came = error == ERROR_PIPE_CONNECTED || error == ERROR_NO_DATA;
  }
  printf("listening\n");
  fflush(stdout);
  for (DWORD waited = 0; !came && waited < ms; waited += 50) {
    if (WaitForSingleObject(waiting.hEvent, 50) == WAIT_OBJECT_0)
      came = 1;
    else if (GetFileAttributesW(stop) != INVALID_FILE_ATTRIBUTES)
      break;
  }
  printf(came ? "a client connected\n" : "nobody came\n");
  CancelIo(pipe);
  CloseHandle(waiting.hEvent);
  CloseHandle(pipe);
  return came ? 1 : 0;
}

int wmain(int argc, WCHAR** argv) {
  if (argc < 2) return 1;
  const WCHAR* cmd = argv[1];
  int rc = 1;
  if (!wcscmp(cmd, L"wait-window") && argc > 2)
    rc = CmdWaitWindow(wcstoul(argv[2], NULL, 10));
  else if (!wcscmp(cmd, L"dump"))
    rc = CmdDump();
  else if (!wcscmp(cmd, L"click") && argc > 2)
    rc = CmdClick(argv[2]);
  else if (!wcscmp(cmd, L"close"))
    rc = CmdClose();
  else if (!wcscmp(cmd, L"watch") && argc > 2)
    rc = CmdWatch(wcstoul(argv[2], NULL, 10));
  else if (!wcscmp(cmd, L"wait-pic") && argc > 3)
    rc = CmdWaitPic(wcstol(argv[2], NULL, 10), wcstoul(argv[3], NULL, 10));
  else if (!wcscmp(cmd, L"query-end-session") && argc > 2)
    rc = CmdQueryEndSession(wcstoul(argv[2], NULL, 10));
  else if (!wcscmp(cmd, L"move-loop") && argc > 3)
    rc = CmdMoveLoop(wcstol(argv[2], NULL, 10), wcstoul(argv[3], NULL, 10));
  else if (!wcscmp(cmd, L"nc-point") && argc > 2)
    rc = CmdNcPoint(argv[2]);
  else if (!wcscmp(cmd, L"gui-state"))
    rc = CmdGuiState();
  else if (!wcscmp(cmd, L"list-hid"))
    rc = CmdListHid();
  else if (!wcscmp(cmd, L"plain-load"))
    rc = CmdPlainLoad();
  else if (!wcscmp(cmd, L"pipe-server") && argc > 4)
    rc = CmdPipeServer(argv[2], argv[3], wcstoul(argv[4], NULL, 10));
  fflush(stdout);
  return rc;
}
