/* kestrel: the router's configuration library. Include this for all of it. */
#ifndef KESTREL_H
#define KESTREL_H

#include "kestrel/common.h"
#include "kestrel/store.h"
#include "kestrel/catalogue.h"
#include "kestrel/restore.h"

#endif
