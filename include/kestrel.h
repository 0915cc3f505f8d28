/* kestrel: the router's configuration library. Include this for all of it. */
#ifndef KESTREL_H
#define KESTREL_H

#include "kestrel/common.h"
#include "kestrel/store.h"
#include "kestrel/catalogue.h"
#include "kestrel/check.h"
#include "kestrel/ethernet.h"
#include "kestrel/wifi.h"
#include "kestrel/mwan.h"
#include "kestrel/routes.h"
#include "kestrel/ipsec.h"
#include "kestrel/tunnels.h"
#include "kestrel/vpn.h"
#include "kestrel/firewall.h"
#include "kestrel/services.h"
#include "kestrel/system.h"
#include "kestrel/restore.h"
#include "kestrel/fileset.h"
#include "kestrel/io.h"
#include "kestrel/text.h"
#include "kestrel/cipher.h"

#endif
