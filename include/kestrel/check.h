/*
 * Value checks: whether a text is acceptable as the value of a key, by the
 * key's kind, the choice list serving it and its meaning (catalogue.h), and
 * checks of values that only make sense together. The rule texts are
 * constant and name the rule; callers add the key and the value.
 */
#ifndef KESTREL_CHECK_H
#define KESTREL_CHECK_H

#include "kestrel/catalogue.h"

KESTREL_BEGIN_DECL

/* The longest value any key takes, in bytes of its stored form (a Base64
 * field's encoded text): 64 KiB, room for a certificate chain of some 48 KB,
 * far above what any other kind or meaning allows. */
#define CFG_VALUE_MAX 65536

/* Returns NULL when text is acceptable as the value of key (an expanded key,
 * compared ignoring ASCII case) in module m, else a constant text naming
 * the rule it breaks ("IPv4 address: four numbers 0-255 separated by
 * dots"); never allocated. A Base64 field (CFG_KEY_BASE64) is checked in
 * its plain form, a choice by its stored value. Every key may be unset: the
 * empty text is acceptable for every key, and so is 0 for a key of a number
 * kind (CFG_INT, CFG_INT_ZERO, CFG_INTS) whose meaning is a range or a choice
 * (port, MTU, VLAN ID, a numeric choice list without 0), since 0 is how such
 * a key reads back when unset. A NULL text counts as empty; a key that m's table
 * does not yield, or a NULL m or key, gives a rule text too.
 *
 * Every text (but a Base64 field's plain form, which is stored encoded) is
 * refused when longer than CFG_VALUE_MAX, when it holds a line break, or
 * when the line KEY=text as the store writes it would mean anything else to
 * a POSIX shell that sources the file: a text with a space is written in
 * double quotes and may hold none of $ ` \ "; a text without one is written
 * bare and may also hold none of ' | & ; < > ( ) or a tab, nor a ~ first or
 * after ':'. Secrets are no exception. */
KESTREL_API const char *cfg_value_check(const cfg_catalogue_entry *m, const char *key,
                                        const char *text);

/* Fetches the value of key for cfg_module_check(): the plain form (decoded
 * for Base64 fields), or NULL when there is none. The text must stay valid
 * until the check returns. */
typedef const char *(*cfg_value_get_fn)(void *ctx, const char *key);
/* Receives one failure: the key, its value and the rule text (constant). */
typedef void (*cfg_check_report_fn)(void *ctx, const char *key, const char *value,
                                    const char *rule);

/* Checks a whole module: every key of m's table in save order through
 * cfg_value_check() (keys for which get returns NULL are skipped), then the
 * rules over several values: a DHCP pool's low end not above its high end
 * and, while the pool is on, both ends inside the interface's subnet (also
 * for the IPv6 pool and, while static leases are on, their addresses); a
 * static gateway inside its subnet; a static route without address bits
 * outside its mask; the WPA key and WEP keys in the format their type key
 * names; the L2TP client range's ends in order; a SIM's traffic warning not
 * above its limit; no VLAN ID twice among the enabled VLANs of one interface. Calls report (when
 * not NULL) for every failure, with the key the rule is reported on, and returns the number of
 * failures; 0 for a NULL m or get. */
KESTREL_API unsigned cfg_module_check(const cfg_catalogue_entry *m, cfg_value_get_fn get,
                                      cfg_check_report_fn report, void *ctx);

/* A short name of the meaning for front ends ("ipv4", "port_range"), or
 * "?" for a value outside the enumeration. Constant text. */
KESTREL_API const char *cfg_meaning_name(cfg_meaning meaning);

KESTREL_END_DECL

#endif
