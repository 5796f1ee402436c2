/* A stand-in hid.dll for the Wine tests: one simulated updater device plus fixed decoys.
 *
 * The device model is read from C:\simhid\config.txt ("key value" lines). The device starts
 * in application mode; the entry report (report ID 8 and the configured guard bytes, at the
 * application mode's report length) makes it vanish for vanish_ms and come back in
 * bootloader mode, under other IDs and another report length. Every data report it gets
 * there goes to C:\simhid\log.txt; chosen ones (by their number, counted from 1) are
 * rejected, which restarts the bootloader's count. After records_expected accepted records
 * in a row it vanishes for return_ms and comes back in application mode.
 *
 * Interfaces are real files (C:\simhid\<name>) so that kernel32's CreateFileA opens them; a
 * handle is mapped back to its interface through the file's final path. stand-in setupapi.dll
 * lists the present interfaces through SimHid_Interface.
 */
#include <windows.h>

#include <hidsdi.h>

#include <hidpi.h>

#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* Stays a string literal macro, because the code pastes it onto file names at compile time, as in
   SIM_DIR "log.txt". */
#define SIM_DIR "C:\\simhid\\"
#define MAX_DECOYS 4
#define MAX_REJECTS 16
#define MAX_TEXT 64

typedef struct {
  USHORT vid, pid, version, featureLength;
} Mode;

typedef struct {
  char name[16];
  Mode ids;
} Decoy;

/* The values serve both as indexes into g.mode and as the interface numbers InterfaceOf returns,
   so PresentIds can compare them with g.current directly. */
enum { APP = 0, BOOT = 1 };

/* One device per process. LoadConfig fills the first part once; the state below is read and
   changed with lock held. During an absence current still names the old mode, so absent has to be
   checked along with it. */
static struct {
  BOOL loaded;
  Mode mode[2];
  WCHAR manufacturer[MAX_TEXT], product[MAX_TEXT], serial[MAX_TEXT];
  BYTE guard[3];
  DWORD vanishMs, returnMs, recordsExpected, dataDelayMs;
  DWORD reject[MAX_REJECTS];
  int rejectCount;
  Decoy decoy[MAX_DECOYS];
  int decoyCount;
  BOOL refusingInterface; /* an interface whose file does not exist: CreateFileA refuses it */
  /* state */
  int current;
  BOOL absent;
  ULONGLONG absentUntil;
  int nextMode;
  DWORD received, acceptedInRow;
  CRITICAL_SECTION lock;
} g;

/* Opens, appends and closes for each line, so a line has left the C library's buffers when the
   call returns. Each line starts with the tick count in milliseconds. */
static void Log(const char* format, ...) {
  FILE* f = fopen(SIM_DIR "log.txt", "ab");
  if (!f) return;
  fprintf(f, "%llu ", (unsigned long long)GetTickCount64());
  va_list args;
  va_start(args, format);
  vfprintf(f, format, args);
  va_end(args);
  fputc('\n', f);
  fclose(f);
}

static USHORT ParseNumber(const char* text) { return (USHORT)strtoul(text, NULL, 0); }

/* "Caf\xE9" style escapes become single UTF-16 units, so codes 128..255 can be tested. */
static void ParseText(const char* text, WCHAR* out) {
  int n = 0;
  /* Stops at 63 units to leave room for the terminator; longer text is cut. An escape needs two
     characters after \x, otherwise the backslash is taken literally. "Caf\xE9" is seven characters
     and gives four units, the last 0xE9. */
  while (*text && n < MAX_TEXT - 1) {
    if (text[0] == '\\' && text[1] == 'x' && text[2] && text[3]) {
      char hex[3] = {text[2], text[3], 0};
      out[n++] = (WCHAR)strtoul(hex, NULL, 16);
      text += 4;
    } else {
      /* Going through unsigned char keeps a raw byte such as 0xE9 at 0x00E9; where char is signed,
         a direct cast would give 0xFFE9. */
      out[n++] = (WCHAR)(unsigned char)*text++;
    }
  }
  out[n] = 0;
}

static void ParseMode(const char* value, Mode* m) {
  unsigned vid = 0, pid = 0, version = 0, length = 0;
  /* Vendor, product and version are hex, the report length decimal. With fewer than four numbers
     the mode keeps what it had, which is all zeros unless an earlier line set it. */
  if (sscanf(value, "%x %x %x %u", &vid, &pid, &version, &length) == 4) {
    m->vid = (USHORT)vid;
    m->pid = (USHORT)pid;
    m->version = (USHORT)version;
    m->featureLength = (USHORT)length;
  }
}

static void LoadConfig(void) {
  /* The exports that touch g call this before they enter the lock, since the lock itself is set up
     here. The flag is set before the file is opened, so a missing config.txt is not tried again
     and leaves the defaults. */
  if (g.loaded) return;
  g.loaded = TRUE;
  InitializeCriticalSection(&g.lock);
  /* The static struct starts at zero, but this field needs a huge default: without a
     records_expected line the bootloader then in practice never completes. */
  g.recordsExpected = 0xFFFFFFFFu;
  FILE* f = fopen(SIM_DIR "config.txt", "rb");
  if (!f) return;
  char line[256];
  while (fgets(line, sizeof line, f)) {
    line[strcspn(line, "\r\n")] = 0;
    /* A line without a space is skipped, so even a key whose value is ignored, such as
       refusing_interface, needs a space after it. */
    char* value = strchr(line, ' ');
    if (!value) continue;
    *value++ = 0;
    if (!strcmp(line, "app"))
      ParseMode(value, &g.mode[APP]);
    else if (!strcmp(line, "boot"))
      ParseMode(value, &g.mode[BOOT]);
    else if (!strcmp(line, "start"))
      g.current = strcmp(value, "boot") ? APP : BOOT;
    else if (!strcmp(line, "manufacturer"))
      ParseText(value, g.manufacturer);
    else if (!strcmp(line, "product"))
      ParseText(value, g.product);
    else if (!strcmp(line, "serial"))
      ParseText(value, g.serial);
    else if (!strcmp(line, "guard")) {
      unsigned a = 0, b = 0, c = 0;
      sscanf(value, "%x %x %x", &a, &b, &c);
      g.guard[0] = (BYTE)a, g.guard[1] = (BYTE)b, g.guard[2] = (BYTE)c;
    } else if (!strcmp(line, "vanish_ms"))
      g.vanishMs = ParseNumber(value);
    else if (!strcmp(line, "return_ms"))
      g.returnMs = ParseNumber(value);
    else if (!strcmp(line, "records_expected"))
      g.recordsExpected = strtoul(value, NULL, 0);
    else if (!strcmp(line, "data_delay_ms"))
      g.dataDelayMs = ParseNumber(value);
    else if (!strcmp(line, "reject") && g.rejectCount < MAX_REJECTS)
      g.reject[g.rejectCount++] = strtoul(value, NULL, 0);
    else if (!strcmp(line, "refusing_interface"))
      g.refusingInterface = TRUE;
    else if (!strcmp(line, "decoy") && g.decoyCount < MAX_DECOYS) {
      /* The name takes the slot number, decoy0 to decoy3, and must match the file in the
         simulation folder. A line with malformed IDs still uses up a slot, with zero IDs. */
      Decoy* d = &g.decoy[g.decoyCount];
      snprintf(d->name, sizeof d->name, "decoy%d", g.decoyCount);
      ParseMode(value, &d->ids);
      ++g.decoyCount;
    }
  }
  fclose(f);
}

/* Brings the device back once its absence has run out. */
static void Tick(void) {
  /* There is no timer: the return happens in the first call after the time is up. The "return"
     line in the log therefore carries the time of that call, not the moment the absence ended.
     Callers run this before they ask what is present. */
  if (g.absent && GetTickCount64() >= g.absentUntil) {
    g.absent = FALSE;
    g.current = g.nextMode;
    Log("return %s", g.current == BOOT ? "boot" : "app");
  }
}

static void Vanish(DWORD ms, int next) {
  g.absent = TRUE;
  /* The 64-bit sum cannot wrap in practice. With ms at 0 the device is still absent until the next
     Tick, so the change of mode always passes through an absence. */
  g.absentUntil = GetTickCount64() + ms;
  g.nextMode = next;
  Log("vanish %lu", (unsigned long)ms);
}

static const char* ModeName(int mode) { return mode == BOOT ? "boot" : "app"; }

/* Which interface a handle was opened on: -1 none, 0 application, 1 bootloader, 2+ decoys. */
enum { NO_INTERFACE = -1, FIRST_DECOY = 2 };

static int InterfaceOf(HANDLE h) {
  WCHAR path[MAX_PATH];
  DWORD n = GetFinalPathNameByHandleW(h, path, MAX_PATH, FILE_NAME_NORMALIZED);
  /* A result of MAX_PATH or more means the path did not fit and the buffer holds no usable name. */
  if (n == 0 || n >= MAX_PATH) return NO_INTERFACE;
  const WCHAR* name = wcsrchr(path, L'\\');
  name = name ? name + 1 : path;
  if (!_wcsicmp(name, L"app")) return APP;
  if (!_wcsicmp(name, L"boot")) return BOOT;
  /* Decoys are numbered after the two modes: decoy0 is 2, decoy1 is 3. PresentIds subtracts
     FIRST_DECOY again. */
  for (int i = 0; i < g.decoyCount; ++i) {
    WCHAR wide[16];
    MultiByteToWideChar(CP_ACP, 0, g.decoy[i].name, -1, wide, 16);
    if (!_wcsicmp(name, wide)) return FIRST_DECOY + i;
  }
  return NO_INTERFACE;
}

/* The IDs an interface answers with right now, or NULL when it is not there. */
static const Mode* PresentIds(int which) {
  /* Decoys ignore the device's absence. For the device, presence goes by name and not by handle: a
     handle opened on "app" gets NULL while the device is away or in its bootloader. */
  if (which >= FIRST_DECOY) return &g.decoy[which - FIRST_DECOY].ids;
  if (which == NO_INTERFACE || g.absent || which != g.current) return NULL;
  return &g.mode[which];
}

__declspec(dllexport) BOOL WINAPI SimHid_Interface(DWORD index, char* path, DWORD size) {
  LoadConfig();
  EnterCriticalSection(&g.lock);
  Tick();
  const char* names[2 + MAX_DECOYS + 1];
  DWORD count = 0;
  /* Decoys come first and the device last, so its index stays put while it is present. With two
     decoys and the refusing interface it is 3; during an absence index 3 returns FALSE, which ends
     the list. */
  for (int i = 0; i < g.decoyCount; ++i) names[count++] = g.decoy[i].name;
  if (g.refusingInterface) names[count++] = "refusing";
  if (!g.absent) names[count++] = ModeName(g.current);
  BOOL ok = FALSE;
  if (index < count && size > 0) {
    snprintf(path, size, SIM_DIR "%s", names[index]);
    ok = TRUE;
  }
  LeaveCriticalSection(&g.lock);
  return ok;
}

void NTAPI HidD_GetHidGuid(LPGUID guid) {
  static const GUID hidClass = {
      0x4d1e55b2, 0xf16f, 0x11cf, {0x88, 0xcb, 0x00, 0x11, 0x11, 0x00, 0x00, 0x30}};
  if (guid) *guid = hidClass;
}

BOOLEAN NTAPI HidD_GetAttributes(HANDLE h, PHIDD_ATTRIBUTES attributes) {
  LoadConfig();
  EnterCriticalSection(&g.lock);
  Tick();
  const Mode* ids = PresentIds(InterfaceOf(h));
  if (ids && attributes) {
    attributes->VendorID = ids->vid;
    attributes->ProductID = ids->pid;
    attributes->VersionNumber = ids->version;
  }
  LeaveCriticalSection(&g.lock);
  return ids && attributes;
}

/* What the opaque preparsed pointer really points to. It copies the report length when it is made,
   so HidP_GetCaps needs neither the handle nor the lock and answers the same after the device has
   changed mode. */
typedef struct {
  DWORD magic;
  USHORT featureLength;
} Preparsed;
#define PREPARSED_MAGIC 0x44494853u

BOOLEAN NTAPI HidD_GetPreparsedData(HANDLE h, PHIDP_PREPARSED_DATA* out) {
  LoadConfig();
  EnterCriticalSection(&g.lock);
  Tick();
  const Mode* ids = PresentIds(InterfaceOf(h));
  Preparsed* p = NULL;
  if (ids && out && (p = malloc(sizeof *p))) {
    p->magic = PREPARSED_MAGIC;
    p->featureLength = ids->featureLength;
    *out = (PHIDP_PREPARSED_DATA)p;
  }
  LeaveCriticalSection(&g.lock);
  return p != NULL;
}

NTSTATUS NTAPI HidP_GetCaps(PHIDP_PREPARSED_DATA data, PHIDP_CAPS caps) {
  const Preparsed* p = (const Preparsed*)data;
  if (!p || !caps || p->magic != PREPARSED_MAGIC) return HIDP_STATUS_INVALID_PREPARSED_DATA;
  /* Clearing first leaves the input and output report lengths at 0, so only feature reports are on
     offer. */
  memset(caps, 0, sizeof *caps);
  caps->UsagePage = 0xFF00;
  caps->Usage = 1;
  caps->FeatureReportByteLength = p->featureLength;
  return HIDP_STATUS_SUCCESS;
}

BOOLEAN NTAPI HidD_FreePreparsedData(PHIDP_PREPARSED_DATA data) {
  Preparsed* p = (Preparsed*)data;
  if (!p || p->magic != PREPARSED_MAGIC) return FALSE;
  p->magic = 0;
  free(p);
  return TRUE;
}

static BOOL Rejected(DWORD number) {
  for (int i = 0; i < g.rejectCount; ++i)
    if (g.reject[i] == number) return TRUE;
  return FALSE;
}

/* The caller provides 2 * count + 1 characters. */
static void HexInto(char* out, const BYTE* bytes, ULONG count) {
  for (ULONG i = 0; i < count; ++i) sprintf(out + 2 * i, "%02X", bytes[i]);
  out[2 * count] = 0;
}

static BOOLEAN ApplicationReport(const BYTE* report, ULONG length) {
  char hex[2 * 8 + 1];
  HexInto(hex, report, length < 8 ? length : 8);
  /* The length test comes before the guard comparison, which reads bytes 1 to 3. A refused report
     changes no state; the device stays in application mode. */
  const BOOL isEntry = length == g.mode[APP].featureLength && length >= 4 && report[0] == 8 &&
                       !memcmp(report + 1, g.guard, 3);
  Log("entry %s len=%lu head=%s", isEntry ? "accepted" : "refused", (unsigned long)length, hex);
  if (isEntry) Vanish(g.vanishMs, BOOT);
  return (BOOLEAN)isEntry;
}

static BOOLEAN BootloaderReport(const BYTE* report, ULONG length) {
  /* Counts every report, rejected ones too, and does not restart. With reject 3 and
     records_expected 4, reports 1 and 2 are accepted, 3 sets the run back to 0, and a resend from
     the first record arrives as 4 to 7, completing on 7. */
  const DWORD number = ++g.received;
  char hex[2 * 41 + 1];
  HexInto(hex, report, length < 41 ? length : 41);
  BOOL allZeroTail = TRUE;
  /* The log shows only the first 41 bytes; any nonzero byte after them causes a rejection instead. */
  for (ULONG i = 41; i < length; ++i) allZeroTail = allZeroTail && report[i] == 0;
  const BOOL accepted = length == g.mode[BOOT].featureLength && allZeroTail && !Rejected(number);
  Log("data %lu %s len=%lu bytes=%s", (unsigned long)number, accepted ? "accepted" : "rejected",
      (unsigned long)length, hex);
  if (!accepted) {
    g.acceptedInRow = 0;
    return FALSE;
  }
  if (++g.acceptedInRow == g.recordsExpected) {
    Log("complete %lu", (unsigned long)g.acceptedInRow);
    Vanish(g.returnMs, APP);
  }
  return TRUE;
}

BOOLEAN NTAPI HidD_SetFeature(HANDLE h, PVOID buffer, ULONG length) {
  LoadConfig();
  EnterCriticalSection(&g.lock);
  Tick();
  const int which = InterfaceOf(h);
  BOOLEAN ok = FALSE;
  DWORD delay = 0;
  /* A null buffer or zero length is logged with this same message, even if the interface is
     present. */
  if (!buffer || length == 0 || !PresentIds(which)) {
    Log("setfeature on absent interface len=%lu", (unsigned long)length);
  } else if (which == APP) {
    ok = ApplicationReport(buffer, length);
  } else if (which == BOOT) {
    ok = BootloaderReport(buffer, length);
    delay = g.dataDelayMs;
  } else {
    Log("setfeature on decoy");
  }
  LeaveCriticalSection(&g.lock);
  /* Sleeps after leaving the lock so that other threads can still query the device. Rejected data
     reports wait as well. An absence begun by the last record is already running during this wait. */
  if (delay) Sleep(delay);
  return ok;
}

static BOOLEAN CopyString(HANDLE h, const WCHAR* text, PVOID buffer, ULONG length) {
  LoadConfig();
  EnterCriticalSection(&g.lock);
  Tick();
  const int which = InterfaceOf(h);
  BOOLEAN ok = FALSE;
  /* Decoys have no strings, so a query on one fails although the decoy is present. */
  if (buffer && PresentIds(which) && which < FIRST_DECOY) {
    const size_t bytes = (wcslen(text) + 1) * sizeof(WCHAR);
    memcpy(buffer, text, bytes < length ? bytes : length);
    ok = TRUE;
  }
  LeaveCriticalSection(&g.lock);
  return ok;
}

BOOLEAN NTAPI HidD_GetManufacturerString(HANDLE h, PVOID buffer, ULONG length) {
  /* Passes only the array's address; its contents are read in CopyString after LoadConfig has
     filled them. */
  return CopyString(h, g.manufacturer, buffer, length);
}
BOOLEAN NTAPI HidD_GetProductString(HANDLE h, PVOID buffer, ULONG length) {
  return CopyString(h, g.product, buffer, length);
}
BOOLEAN NTAPI HidD_GetSerialNumberString(HANDLE h, PVOID buffer, ULONG length) {
  return CopyString(h, g.serial, buffer, length);
}
