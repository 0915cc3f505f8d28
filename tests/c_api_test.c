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

int main(void) {
    char root[] = "/tmp/kestrel-c-XXXXXX";
    char path[256];
    struct rec r;
    FILE *f;
    char *v;
    int i;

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

    v = base64_encode_str("hi");
    CHECK(v && strcmp(v, "aGk=") == 0);
    free(v);

    snprintf(path, sizeof path, "rm -rf '%s'", root);
    CHECK(system(path) == 0);
    puts("c api ok");
    return 0;
}
