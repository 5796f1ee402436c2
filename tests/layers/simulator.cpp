// Must not compile with the include path of any product library.
#include "simulator/virtual_hid.h"
