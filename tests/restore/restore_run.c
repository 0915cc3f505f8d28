/* Runs one complete restore in a process of its own, for the tests that
 * inject faults into it or kill it: restore_run ROOT BACKUP [PASSWORD].
 * The exit status tells the result (it needs no write that could fail):
 * 10 + n for the failure -n, 20 for nothing changed, 21 for a change. A
 * getppid() call marks where the program proper begins. */
#include <unistd.h>

#include "kestrel.h"

int main(int argc, char **argv) {
    if (argc < 3) return 2;
    /* Marks the end of the start-up in a trace: the calls that the tests
     * count begin after it. */
    (void)getppid();
    cfg_root_set(argv[1]);
    int r = complete_restore(argv[2], argc > 3 ? argv[3] : NULL, 1);
    return r < 0 ? 10 - r : r == 0 ? 20 : 21;
}
