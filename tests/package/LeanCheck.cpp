// Compiled by the examples test against the unpacked package: KelvarnPartner.h must leave
// <windows.h> as its includer configures it. Included without WIN32_LEAN_AND_MEAN, the macro stays
// undefined and the whole <windows.h> is there (the multimedia timer, which the lean form leaves
// out, is declared).

#include "KelvarnPartner.h"

#ifdef WIN32_LEAN_AND_MEAN
#error "KelvarnPartner.h defines WIN32_LEAN_AND_MEAN for its includer"
#endif

using TimerFunction = decltype(&timeGetTime);
