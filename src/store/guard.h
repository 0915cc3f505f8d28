// The exception barrier lives in the helper layer; this name stays for the
// units that include it from here.
#pragma once

#include "util/guard.h"
