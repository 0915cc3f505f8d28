/*
 * Module catalogue, choice lists and profile names, shared by every module
 * header.
 */
#ifndef KESTREL_CATALOGUE_H
#define KESTREL_CATALOGUE_H

#include "kestrel/store.h"

KESTREL_BEGIN_DECL

/* Value word of a choice row: a number or a text, fixed for the whole list
 * (pointer-sized, so 32 bits on the router). */
typedef union cfg_choice_value {
    uintptr_t num;
    const char *str;
} cfg_choice_value;

/* One row of a choice list: the label shown to users and the value stored
 * in the module file. A list ends with the row whose label is NULL. */
typedef struct cfg_choice {
    const char *label;
    cfg_choice_value value;
} cfg_choice;

/* The profile names: "", "alt1", "alt2", "alt3", then NULL. */
KESTREL_API extern const char *const CFG_PROFILES[5];

/* Which choice list serves a key pattern of a module's table. */
typedef struct cfg_serve {
    const char *pattern;    /* the row's key pattern, as in the table */
    const cfg_choice *list; /* the list that offers its values */
    int numeric;            /* 1: list holds numbers; 0: texts */
} cfg_serve;

/* One module of the catalogue. */
typedef struct cfg_catalogue_entry {
    const char *file;           /* "settings.eth", ... */
    const cfg_entry *table;     /* NULL for a module without a table */
    size_t record_size;         /* sizeof the module's record, or 0 */
    const char *const *ids;     /* instance label list, or NULL */
    unsigned id_count;          /* entries of ids, or 0 */
    const cfg_serve *serves;    /* ended by a NULL pattern; never NULL */
} cfg_catalogue_entry;

/* Every module file of the configuration in catalogue order, ended by an
 * entry whose file is NULL. Constant; walk it instead of naming modules. */
KESTREL_API extern const cfg_catalogue_entry CFG_CATALOGUE[];

KESTREL_END_DECL

#endif
