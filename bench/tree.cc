/*
 * Builds a throwaway configuration root under /tmp and removes it again. make_tree creates the
 * directories, points the library at them and walks the catalogue once, writing the text of each
 * table both to its module file and to the end of the backup, so the two agree key by key. One
 * counter runs through all the tables, so the numbering of values goes on from one module to the
 * next. The caller must hand the result to remove_tree when done.
 */
#include "tree.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "kestrel.h"
#include "support/modules.h"

namespace kb {

void put(const std::string &path, const std::string &text) {
    FILE *f = fopen(path.c_str(), "w");
    if (!f) return;
    fwrite(text.data(), 1, text.size(), f);
    fclose(f);
}

std::string full_text(const cfg_entry *table, unsigned &n) {
    std::string t;
    for (const kt::Key &k : kt::expand(table)) {
        // Keys of size zero are left out before n is advanced, so they use up no number.
        if (!k.size) continue;
        std::string v = kt::distinct_value(k.type, n++);
        if (k.type == CFG_STR) v += std::string(64, 'x');
        t += k.key + "=" + v + "\n";
    }
    return t;
}

tree make_tree(const char *tag) {
    std::string tmpl = std::string("/tmp/kestrel-") + tag + "-XXXXXX";
    tree t;
    t.root = mkdtemp(tmpl.data());
    // mkdir makes one level at a time, so a parent has to stand before its children in this list.
    for (const char *d : {"/etc", "/etc/rc.d", "/etc/scripts", "/tmp", "/opt", "/var", "/var/data"})
        mkdir((t.root + d).c_str(), 0755);
    cfg_root_set(t.root.c_str());
    std::string backup = "PROFILE=\n";
    unsigned n = 0;
    for (const cfg_catalogue_entry *c = CFG_CATALOGUE; c->file; c++) {
        if (!c->table) continue;
        std::string text = full_text(c->table, n);
        put(t.root + "/etc/" + c->file, text);
        backup += text;
    }
    put(t.root + "/etc/settings", "PROFILE=\n");
    // Script and account sections as a backup carries them.
    for (const char *sec : {"STARTUP", "IP_UP", "IP_DOWN", "IPSEC_UP"})
        for (int i = 0; i < 5; i++)
            backup += std::string(sec) + "=echo line " + std::to_string(i) + "\n";
    backup += "PASSWD=root:x:0:0:root:/root:/bin/sh\nSHADOW=root:*:19000:0:99999:7:::\n";
    t.backup = t.root + "/backup.txt";
    put(t.backup, backup);
    if (getenv("KESTREL_BENCH_VERBOSE"))
        fprintf(stderr, "backup: %zu bytes, %zu lines\n", backup.size(),
                static_cast<size_t>(std::count(backup.begin(), backup.end(), '\n')));
    return t;
}

void remove_tree(const tree &t) {
    std::string rm = "rm -rf '" + t.root + "'";
    if (system(rm.c_str()) != 0) fprintf(stderr, "cannot remove %s\n", t.root.c_str());
}

}  // namespace kb
