#ifdef PROBE_SNEAK
#include "forwarding.h"
int Sneak() {
  sim::Forwarding forwarding;
  return forwarding.Call();
}
#endif

int DeviceLink() { return 1; }
