/* Loads a module file through the C API and prints its keys and values. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "kestrel.h"

int main(int argc, char **argv) {
    if (argc < 3) {
        fprintf(stderr, "usage: %s ROOT FILE KEY...\n", argv[0]);
        return 2;
    }
    cfg_root_set(argv[1]);
    printf("profile: \"%s\"\n", profile_get());
    FILE *f = cfg_open(argv[2], NULL, "r");
    if (!f) {
        fprintf(stderr, "%s: cannot open %s\n", argv[0], argv[2]);
        return 1;
    }
    for (int i = 3; i < argc; i++) {
        char *v = cfg_get_str(f, argv[i]);
        printf("%s=%s\n", argv[i], v ? v : "");
        free(v);
    }
    cfg_close(f);
    return 0;
}
