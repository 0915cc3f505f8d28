/* Every public header compiled as C11 and the API called from C. */
#include <errno.h>
#include <stddef.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "heron.h"
#include "kestrel.h"

/* Takes the C API through one run of main under a temporary root: it writes a settings file, loads
   it into a record, and then tries the save text, the key walk, the catalogue texts, locks,
   restores, file sets and checks. CHECK returns 1 from main at the first failure, so a later block
   can rely on what an earlier one left on disk, as the restores do with settings.eth. The static
   functions are callbacks that get their state through ctx. The temporary tree is removed only
   after the other checks have passed. */
#define CHECK(c)                                                                  \
    do {                                                                          \
        if (!(c)) {                                                               \
            fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #c); \
            return 1;                                                             \
        }                                                                         \
    } while (0)

/* The record the table below describes. cfg_record_free releases the text in name and leaves the
   pointer NULL, so name must never point at a literal or a local buffer. */
struct rec {
    uint32_t port[2];
    char *name;
    cfg_ipnet net;
};

/* The %s in C_PORT%s stands for the instance: element 0 of port is saved as C_PORT and element 1
   as C_PORT2. The row with a NULL name ends the table. */
static const cfg_entry table[] = {
    {"C_PORT%s", offsetof(struct rec, port), CFG_INT_ZERO, 1, 2},
    {"C_NAME", offsetof(struct rec, name), CFG_STR, 0, 0},
    {"C_NET", offsetof(struct rec, net), CFG_NET, 0, 0},
    {NULL, 0, CFG_STR, 0, 0},
};

/* Values of a module for cfg_module_check: a pool whose ends are swapped. */
static const char *c_get(void *ctx, const char *key) {
    (void)ctx;
    /* The low end .200 lies above the high end .100 below, so the module check at the end of main
       must give exactly one report. */
    if (strcmp(key, "ETH_DHCP_POOL_LO") == 0) return "192.168.1.200";
    if (strcmp(key, "ETH_DHCP_POOL_HI") == 0) return "192.168.1.100";
    return NULL;
}

/* Counts only a report on the low end that comes with a rule. A report on another key would raise
   the return value of cfg_module_check but not this counter, which is why main compares both with
   1. */
static void c_report(void *ctx, const char *key, const char *value, const char *rule) {
    (void)value;
    if (strcmp(key, "ETH_DHCP_POOL_LO") == 0 && rule) ++*(unsigned *)ctx;
}

/* A report that matches in full raises changed; whatever else arrives raises other, which main
   requires to stay 0. */
struct report_count {
    int changed, other;
};

static void count_report(void *ctx, const char *path, int outcome, int error, const char *data,
                         size_t len) {
    struct report_count *n = (struct report_count *)ctx;
    /* Outcome, file, error and the exact new contents must all fit. The length is compared before
       memcmp, so memcmp never reads beyond the bytes the report hands over. */
    if (outcome == CFG_RESTORE_FILE_CHANGED && strstr(path, "settings.eth") && error == 0 && data &&
        len == strlen("ETH_IPADDR=5.6.7.8\n") && memcmp(data, "ETH_IPADDR=5.6.7.8\n", len) == 0)
        n->changed++;
    else
        n->other++;
}

/* A stage callback: adds a note file of the caller's to the restore's set,
 * or refuses (ctx NULL) so that nothing lands. */
static int stage_note(void *ctx, cfg_restore_set *set) {
    const char *dir = (const char *)ctx;
    char file[300];
    if (!dir) return EIO;
    /* The directory joins the set before the file that goes into it, since the note cannot be
       created without it. */
    if (cfg_restore_set_mkdir(set, dir, 0700) != 0) return EIO;
    /* main's dir buffer holds at most 279 characters; with "/note" and the closing zero that makes
       285 bytes, which fits in 300. */
    snprintf(file, sizeof file, "%s/note", dir);
    return cfg_restore_set_write(set, file, "landed\n", 7, 0600, -1, -1);
}

int main(void) {
    /* mkdtemp replaces the six X in place, so this must be a writable array and not a pointer to a
       literal. */
    char root[] = "/tmp/kestrel-c-XXXXXX";
    char path[256];
    struct rec r;
    FILE *f;
    char *v;
    int i;
    unsigned reports = 0;

    CHECK(mkdtemp(root) != NULL);
    /* Set before the first cfg_open, so that the calls below work in the temporary tree and not on
       the configuration of the running system. */
    cfg_root_set(root);
    CHECK(strcmp(cfg_root_get(), root) == 0);
    snprintf(path, sizeof path, "%s/etc", root);
    CHECK(mkdir(path, 0755) == 0);

    f = cfg_open("settings.c", NULL, "w");
    CHECK(f != NULL);
    cfg_put_str(f, "C_NAME", "two words");
    /* Instance 0 gives the key C_PORT. C_PORT2 is left out of the file, and the load below must
       turn that into 0. */
    cfg_put_int(f, "C_PORT", 80, 0);
    /* 0xC0A80177 is 192.168.1.119. The load below must drop the host bits of the /24 and yield
       0xC0A80100, which is 192.168.1.0. */
    cfg_put_net(f, "C_NET", 0xC0A80177u, 24);
    cfg_close(f);

    f = cfg_open("settings.c", "", "r");
    CHECK(f != NULL);
    /* The lower-case name finds C_NAME, as keys ignore ASCII case. The text returned belongs to
       the caller, who frees it. */
    v = cfg_get_str(f, "c_name");
    CHECK(v && strcmp(v, "two words") == 0);
    free(v);
    CHECK(cfg_get_str_null(f, "C_ABSENT") == NULL);
    cfg_close(f);

    memset(&r, 0, sizeof r);
    cfg_load("settings.c", table, &r);
    CHECK(r.port[0] == 80 && r.port[1] == 0);
    CHECK(strcmp(r.name, "two words") == 0);
    CHECK(r.net.addr == 0xC0A80100u && r.net.prefix == 24);
    r.port[1] = 8080;
    /* Puts C_PORT2=8080 on disk, which the checked load further down expects to find. */
    CHECK(cfg_save("settings.c", table, &r) == 1);

    /* The text of a save, without writing; then the whole record released. */
    v = cfg_save_text(table, &r);
    CHECK(v && strcmp(v,
                      "C_PORT=80\nC_PORT2=8080\nC_NAME=\"two words\"\n"
                      "C_NET=192.168.1.0/24\n") == 0);
    free(v);
    cfg_record_free(table, &r, sizeof r);
    /* The record is cleared as well as released; a name left set would be freed a second time by
       the next call. */
    CHECK(r.name == NULL && r.port[0] == 0 && r.net.prefix == 0);
    cfg_record_free(table, &r, sizeof r); /* zeroed: nothing to release */

    /* The walk yields the keys of the save in its order. */
    {
        static const char *const want[] = {"C_PORT", "C_PORT2", "C_NAME", "C_NET"};
        /* Instances count from 0, so C_PORT2 is instance 1. A key without an instance in its name
           gives -1. */
        static const int inst[] = {0, 1, -1, -1};
        cfg_walk w;
        cfg_key k;
        int n = 0;
        cfg_walk_init(&w, table);
        while (cfg_walk_next(&w, &k)) {
            /* n < 4 is tested first, so a walk that yields too many keys fails here instead of
               reading past want and inst. */
            CHECK(n < 4 && strcmp(k.name, want[n]) == 0 && k.instance == inst[n]);
            CHECK(k.size == cfg_element_size(k.row->type));
            n++;
        }
        /* Catches a walk that stops too early, which the checks inside the loop cannot see. */
        CHECK(n == 4);
        CHECK(cfg_element_size(CFG_NET) == sizeof(cfg_ipnet));
        CHECK(cfg_element_size((cfg_type)8) == 0);
    }

    /* A load that says whether it worked. */
    CHECK(cfg_load_checked("settings.c", table, &r) == CFG_LOAD_OK);
    CHECK(r.port[1] == 8080);
    cfg_record_free(table, &r, sizeof r);
    CHECK(cfg_load_checked("settings.none", table, &r) == CFG_LOAD_NO_FILE);
    /* A missing file still leaves a usable record: name is an empty string and not NULL, and the
       record is released like a loaded one. */
    CHECK(r.name && r.name[0] == '\0');
    cfg_record_free(table, &r, sizeof r);

    /* The words of the catalogue: a module's title, area and instance noun,
     * a key's label, unit, section and condition, and the areas in their
     * order. */
    {
        const cfg_catalogue_entry *eth = cfg_catalogue_find("eth");
        const cfg_module_text *mt = cfg_module_text_find(eth);
        const cfg_key_text *kt = cfg_key_text_find(eth, "eth2_dhcp_pool_lo");
        CHECK(mt != NULL && strcmp(mt->title, "Ethernet ports") == 0);
        CHECK(strcmp(mt->instance, "Ethernet port") == 0);
        CHECK(strcmp(mt->area, CFG_AREAS[0]) == 0 && CFG_AREAS[8] == NULL);
        CHECK(kt != NULL && strcmp(kt->pattern, "ETH2_DHCP_POOL_LO") == 0);
        CHECK(strcmp(kt->label, "First address of the DHCP pool") == 0 && kt->unit == NULL);
        CHECK(strcmp(kt->section, "DHCP server") == 0 && kt->help[0] != '\0');
        /* The condition names the key of the same port: the low end of ETH2's pool matters while
           ETH2_DHCP_POOL_ENABLED is 1. */
        CHECK(strcmp(kt->when_pattern, "ETH2_DHCP_POOL_ENABLED") == 0);
        CHECK(strcmp(kt->when_values, "1") == 0);
        kt = cfg_key_text_find(eth, "ETH_DHCP_LEASE_TIME");
        CHECK(kt != NULL && strcmp(kt->unit, "s") == 0);
        kt = cfg_key_text_find(eth, "ETH_BOOTPROTO");
        CHECK(kt != NULL && kt->when_pattern == NULL && kt->when_values == NULL);
        CHECK(strcmp(kt->choice_labels, "Static address|DHCP client") == 0);
        CHECK(cfg_key_text_find(eth, "ETH_NOTHING") == NULL);
        /* Both lookups answer NULL for a NULL module, so the result of a failed cfg_catalogue_find
           can be passed straight on. */
        CHECK(cfg_key_text_find(NULL, "ETH_MTU") == NULL && cfg_module_text_find(NULL) == NULL);
    }

    /* Locks: a module lock, the configuration lock counted over it. */
    {
        cfg_lock *m = cfg_lock_module("settings.c", 0);
        cfg_lock *c;
        CHECK(m != NULL);
        c = cfg_lock_config(0);
        CHECK(c == NULL); /* holding only the shared part: no upgrade */
        cfg_unlock(m);
        /* The same call that was refused above succeeds once the module lock is given up. */
        c = cfg_lock_config(0);
        CHECK(c != NULL);
        /* The other order works: whoever holds the configuration lock may take a module lock under
           it. */
        m = cfg_lock_module("settings.c", 0);
        CHECK(m != NULL);
        cfg_unlock(m);
        cfg_unlock(c);
        cfg_unlock(NULL);
    }

    /* Restore: a dry run reports the module file it would change and
     * changes nothing; the run then changes it; recovery finds nothing. */
    {
        struct report_count n = {0, 0};
        cfg_restore_result res;
        f = cfg_open("settings.eth", NULL, "w");
        CHECK(f != NULL);
        cfg_put_str(f, "ETH_IPADDR", "1.2.3.4");
        cfg_close(f);
        snprintf(path, sizeof path, "%s/backup", root);
        f = fopen(path, "w");
        CHECK(f != NULL);
        fputs("ETH_IPADDR=5.6.7.8\n", f);
        /* Buffered text may fail to reach the disk only at fclose, and the restore would then read
           a short backup. */
        CHECK(fclose(f) == 0);
        res = (cfg_restore_result)complete_restore_report(path, NULL, 0, CFG_RESTORE_DRY_RUN,
                                                          count_report, &n);
        CHECK(res > CFG_RESTORE_UNCHANGED);
        CHECK(n.changed == 1 && n.other == 0);
        /* The real run must return what the dry run foretold. Had the dry run written the file,
           nothing would be left to change and this would be CFG_RESTORE_UNCHANGED. */
        CHECK(complete_restore(path, NULL, 0) == (int)res);
        CHECK(complete_restore(path, NULL, 0) == CFG_RESTORE_UNCHANGED);
        snprintf(path, sizeof path, "%s/absent", root);
        CHECK(complete_restore(path, NULL, 0) == CFG_RESTORE_FAILED);
        CHECK(CFG_RESTORE_BAD_PASSWORD != CFG_RESTORE_WRITE_FAILED);
        CHECK(cfg_recover() == 0);

        /* A caller's file lands with the restore, or neither does. */
        {
            char dir[280], note[300];
            snprintf(path, sizeof path, "%s/backup2", root);
            f = fopen(path, "w");
            CHECK(f != NULL);
            fputs("ETH_IPADDR=9.9.9.9\n", f);
            CHECK(fclose(f) == 0);
            snprintf(dir, sizeof dir, "%s/notes", root);
            snprintf(note, sizeof note, "%s/note", dir);
            CHECK(complete_restore_staged(path, NULL, 0, 0, NULL, stage_note, NULL) ==
                  CFG_RESTORE_WRITE_FAILED);
            f = cfg_open("settings.eth", NULL, "r");
            v = cfg_get_str(f, "ETH_IPADDR");
            CHECK(v && strcmp(v, "5.6.7.8") == 0);
            free(v);
            cfg_close(f);
            CHECK(access(dir, F_OK) != 0);
            CHECK(complete_restore_staged(path, NULL, 0, 0, NULL, stage_note, dir) > 0);
            CHECK(access(note, F_OK) == 0);
            f = cfg_open("settings.eth", NULL, "r");
            v = cfg_get_str(f, "ETH_IPADDR");
            CHECK(v && strcmp(v, "9.9.9.9") == 0);
            free(v);
            cfg_close(f);
            /* rmdir succeeds only on an empty directory, so this also shows that no temporary file
               stayed beside the note. */
            CHECK(unlink(note) == 0 && rmdir(dir) == 0);
        }
    }

    /* A file set from C: lands on commit, the failed path newly allocated. */
    {
        char dir[280], file[300];
        cfg_file_set *set;
        /* Starts at a value other than the expected 0, so the check below proves that the commit
           set it. */
        int committed = -1;
        char *failed = NULL;
        snprintf(dir, sizeof dir, "%s/set", root);
        snprintf(file, sizeof file, "%s/file", dir);
        set = cfg_file_set_begin();
        CHECK(set != NULL);
        CHECK(cfg_file_set_mkdir(set, dir, 0755) == 0);
        CHECK(cfg_file_set_write(set, file, "set\n", 4, 0600, -1, -1) == 0);
        /* Refused at once with EISDIR, yet the set stays usable: the commit that follows must
           still succeed. */
        CHECK(cfg_file_set_remove(set, dir) == EISDIR);
        CHECK(cfg_file_set_commit(set, &committed, &failed) == 0);
        CHECK(committed == 0 && failed == NULL);
        CHECK(access(file, F_OK) == 0);
        set = cfg_file_set_begin();
        CHECK(set != NULL);
        CHECK(cfg_file_set_remove(set, file) == 0);
        /* Aborting drops the queued removal, so the file must still be there afterwards. */
        cfg_file_set_abort(set);
        CHECK(access(file, F_OK) == 0);
        CHECK(unlink(file) == 0 && rmdir(dir) == 0);
    }

    for (i = 0; CFG_PROFILES[i]; i++) {
    }
    CHECK(i == 4);
    CHECK(CFG_CATALOGUE[0].file != NULL);

    {
        const cfg_catalogue_entry *eth = cfg_catalogue_find("eth");
        const cfg_key_info *info;
        const cfg_hook *h;
        unsigned hooks = 0;
        /* The short name and the file name lead to the same entry, so entries can be compared by
           pointer. */
        CHECK(eth != NULL && eth == cfg_catalogue_find("settings.eth"));
        CHECK(strcmp(eth->stem, "ETH") == 0);
        info = cfg_key_info_find(eth, "ETH2_DHCP_STAT_MAC3");
        CHECK(info && info->meaning == CFG_MEAN_MAC);
        info = cfg_key_info_find(eth, "ETH_IEEE8021X_PASSWORD");
        CHECK(info && (info->flags & CFG_KEY_SECRET) && (info->flags & CFG_KEY_BASE64));
        CHECK(cfg_key_info_find(eth, "ETH_NO_SUCH_KEY") == NULL);
        CHECK(cfg_key_instance(eth, "ETH2_MTU") == 1);
        CHECK(cfg_key_instance(cfg_catalogue_find("gre"), "GRE3_ENABLED") == 2);
        for (h = eth->hooks; h->name; h++) hooks++;
        CHECK(hooks == 3 && eth->hooks[0].kind == CFG_HOOK_PRE_SAVE &&
              eth->hooks[0].args == CFG_ARGS_RECORD_INDEX);
        CHECK(cfg_value_check(eth, "ETH_MTU", "1500") == NULL);
        CHECK(cfg_value_check(eth, "ETH_MTU", "70000") != NULL);
        CHECK(strcmp(cfg_meaning_name(CFG_MEAN_PORT_RANGE), "port_range") == 0);
        /* The return value counts the reports; the counter shows that the one report was on the
           low end of the pool. */
        CHECK(cfg_module_check(eth, c_get, c_report, &reports) == 1 && reports == 1);
    }
    {
        cfg_mwan m;
        memset(&m, 0, sizeof m);
        m.sim[1].ping = 2;
        cfg_ppp_pre_save(NULL, m.sim, 2);
        /* The value 2 is split on saving into ping 1 and ping_bind 1; cfg_ppp_edit_form below
           joins the two into 2 again and leaves the unused sim[0] at 0. */
        CHECK(m.sim[1].ping == 1 && m.sim[1].ping_bind == 1);
        cfg_ppp_edit_form(&m);
        CHECK(m.sim[1].ping == 2 && m.sim[0].ping == 0);
    }

    v = base64_encode_str("hi");
    /* Two bytes are 16 bits, which need three Base64 characters and one '=' as filling. */
    CHECK(v && strcmp(v, "aGk=") == 0);
    free(v);

    snprintf(path, sizeof path, "rm -rf '%s'", root);
    CHECK(system(path) == 0);
    puts("c api ok");
    return 0;
}
