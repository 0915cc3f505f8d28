/* Every public header compiled as C11 and the API called from C. */
#include <stddef.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "heron.h"
#include "kestrel.h"

#define CHECK(c)                                                   \
    do {                                                           \
        if (!(c)) {                                                \
            fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, \
                    __LINE__, #c);                                 \
            return 1;                                              \
        }                                                          \
    } while (0)

struct rec {
    uint32_t port[2];
    char *name;
    cfg_ipnet net;
};

static const cfg_entry table[] = {
    {"C_PORT%s", offsetof(struct rec, port), CFG_INT_ZERO, 1, 2},
    {"C_NAME", offsetof(struct rec, name), CFG_STR, 0, 0},
    {"C_NET", offsetof(struct rec, net), CFG_NET, 0, 0},
    {NULL, 0, CFG_STR, 0, 0},
};

/* Values of a module for cfg_module_check: a pool whose ends are swapped. */
static const char *c_get(void *ctx, const char *key) {
    (void)ctx;
    if (strcmp(key, "ETH_DHCP_POOL_LO") == 0) return "192.168.1.200";
    if (strcmp(key, "ETH_DHCP_POOL_HI") == 0) return "192.168.1.100";
    return NULL;
}

static void c_report(void *ctx, const char *key, const char *value, const char *rule) {
    (void)value;
    if (strcmp(key, "ETH_DHCP_POOL_LO") == 0 && rule) ++*(unsigned *)ctx;
}

int main(void) {
    char root[] = "/tmp/kestrel-c-XXXXXX";
    char path[256];
    struct rec r;
    FILE *f;
    char *v;
    int i;
    unsigned reports = 0;

    CHECK(mkdtemp(root) != NULL);
    cfg_root_set(root);
    CHECK(strcmp(cfg_root_get(), root) == 0);
    snprintf(path, sizeof path, "%s/etc", root);
    CHECK(mkdir(path, 0755) == 0);

    f = cfg_open("settings.c", NULL, "w");
    CHECK(f != NULL);
    cfg_put_str(f, "C_NAME", "two words");
    cfg_put_int(f, "C_PORT", 80, 0);
    cfg_put_net(f, "C_NET", 0xC0A80177u, 24);
    cfg_close(f);

    f = cfg_open("settings.c", "", "r");
    CHECK(f != NULL);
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
    CHECK(cfg_save("settings.c", table, &r) == 1);
    free(r.name);

    for (i = 0; CFG_PROFILES[i]; i++) {
    }
    CHECK(i == 4);
    CHECK(CFG_CATALOGUE[0].file != NULL);

    {
        const cfg_catalogue_entry *eth = cfg_catalogue_find("eth");
        const cfg_key_info *info;
        const cfg_hook *h;
        unsigned hooks = 0;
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
        CHECK(cfg_module_check(eth, c_get, c_report, &reports) == 1 && reports == 1);
    }

    v = base64_encode_str("hi");
    CHECK(v && strcmp(v, "aGk=") == 0);
    free(v);

    snprintf(path, sizeof path, "rm -rf '%s'", root);
    CHECK(system(path) == 0);
    puts("c api ok");
    return 0;
}
