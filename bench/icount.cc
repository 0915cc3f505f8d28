// Instruction-count driver: runs one operation once between callgrind's
// collection toggles, so `valgrind --tool=callgrind --collect-atstart=no`
// counts exactly that operation (bench/icount.sh runs the set).
//
//   icount [--scan] load FILE | ref-load FILE | save FILE | ref-save FILE |
//          perkey N | restore FILE | complete
//
// FILE is a catalogue module file ("settings.ipsec"); a fresh root with a
// full configuration (every key of every module, distinct values) and a
// backup holding all of it is made first. --scan turns the lookup index off.
#include <sys/stat.h>
#include <unistd.h>
#include <valgrind/callgrind.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "kestrel.h"
#include "store/internal.h"
#include "support/modules.h"
#include "tree.h"

#if __has_include("kestrel/restore.h")
#include "kestrel/restore.h"
#define HAVE_RESTORE 1
#endif

namespace {

std::string root;

void put(const std::string &path, const std::string &text) { kb::put(path, text); }

std::string make_tree() {
    static kb::tree t = kb::make_tree("icount");
    root = t.root;
    atexit([] { kb::remove_tree(t); });
    return t.backup;
}

const cfg_catalogue_entry *module(const char *file) {
    for (const cfg_catalogue_entry *c = CFG_CATALOGUE; c->file; c++)
        if (!strcmp(c->file, file) && c->table) return c;
    fprintf(stderr, "no module %s\n", file);
    exit(2);
}

// The reference for a load: read the file once, split it into lines and
// copy each value.
void ref_load(const std::string &path) {
    FILE *f = fopen(path.c_str(), "r");
    struct stat st;
    fstat(fileno(f), &st);
    std::vector<char> buf(static_cast<size_t>(st.st_size) + 1);
    size_t got = fread(buf.data(), 1, buf.size() - 1, f);
    buf[got] = '\0';
    fclose(f);
    std::vector<char *> values;
    for (char *p = buf.data(); *p;) {
        char *nl = strchr(p, '\n');
        char *eq = static_cast<char *>(memchr(p, '=', nl ? static_cast<size_t>(nl - p) : strlen(p)));
        if (eq) {
            size_t n = nl ? static_cast<size_t>(nl - eq - 1) : strlen(eq + 1);
            char *v = static_cast<char *>(malloc(n + 1));
            memcpy(v, eq + 1, n);
            v[n] = '\0';
            values.push_back(v);
        }
        if (!nl) break;
        p = nl + 1;
    }
    for (char *v : values) free(v);
}

// The reference for a save: write each line once.
void ref_save(const std::string &path, const std::vector<std::string> &lines) {
    FILE *f = fopen(path.c_str(), "w");
    for (const std::string &l : lines) fputs(l.c_str(), f);
    fclose(f);
}

}  // namespace

int main(int argc, char **argv) {
    int a = 1;
    if (a < argc && !strcmp(argv[a], "--scan")) {
        kst::content_set_indexing(false);
        a++;
    }
    if (a >= argc) return 2;
    std::string op = argv[a++];
    const char *arg = a < argc ? argv[a] : "";
    std::string backup = make_tree();

    if (op == "load" || op == "save") {
        const cfg_catalogue_entry *c = module(arg);
        std::vector<unsigned char> rec(c->record_size);
        if (op == "load") {
            // A first load outside the count warms the lazy symbol binding.
            cfg_load(c->file, c->table, rec.data());
            kt::free_record(c->table, rec.data());
            CALLGRIND_TOGGLE_COLLECT;
            cfg_load(c->file, c->table, rec.data());
            CALLGRIND_TOGGLE_COLLECT;
        } else {
            cfg_load(c->file, c->table, rec.data());
            // Change one number before each save so that it really writes.
            size_t num = 0;
            for (const kt::Key &k : kt::expand(c->table))
                if (k.type == CFG_INT || k.type == CFG_INT_ZERO) {
                    num = k.offset;
                    break;
                }
            auto *field = reinterpret_cast<uint32_t *>(&rec[num]);
            *field += 1;
            int r = cfg_save(c->file, c->table, rec.data());
            if (r != 1) return 1;
            *field += 1;
            CALLGRIND_TOGGLE_COLLECT;
            r = cfg_save(c->file, c->table, rec.data());
            CALLGRIND_TOGGLE_COLLECT;
            if (r != 1) return 1;
        }
        kt::free_record(c->table, rec.data());
    } else if (op == "ref-load") {
        std::string path = root + "/etc/" + module(arg)->file;
        ref_load(path);
        CALLGRIND_TOGGLE_COLLECT;
        ref_load(path);
        CALLGRIND_TOGGLE_COLLECT;
    } else if (op == "ref-save") {
        std::string path = root + "/etc/" + module(arg)->file;
        FILE *f = fopen(path.c_str(), "r");
        std::vector<std::string> lines;
        char buf[4096];
        while (fgets(buf, sizeof buf, f)) lines.push_back(buf);
        fclose(f);
        ref_save(path + ".ref", lines);
        CALLGRIND_TOGGLE_COLLECT;
        ref_save(path + ".ref", lines);
        CALLGRIND_TOGGLE_COLLECT;
    } else if (op == "perkey") {
        unsigned n = static_cast<unsigned>(atoi(arg));
        std::vector<std::string> names;
        std::vector<cfg_entry> rows;
        std::string text;
        for (unsigned i = 0; i < n; i++) {
            names.push_back("BENCH_KEY" + std::to_string(i) + "_VALUE");
            text += names.back() + "=value" + std::to_string(i) + "\n";
        }
        for (unsigned i = 0; i < n; i++)
            rows.push_back({names[i].c_str(), static_cast<uint32_t>(i * sizeof(char *)), CFG_STR, 0, 0});
        rows.push_back({nullptr, 0, CFG_STR, 0, 0});
        put(root + "/etc/settings.perkey", text);
        std::vector<char *> rec(n);
        CALLGRIND_TOGGLE_COLLECT;
        cfg_load("settings.perkey", rows.data(), rec.data());
        CALLGRIND_TOGGLE_COLLECT;
        for (char *s : rec) free(s);
#ifdef HAVE_RESTORE
    } else if (op == "restore") {
        // The backup differs from the tree in one value of the module.
        std::string path = root + "/etc/" + module(arg)->file;
        CALLGRIND_TOGGLE_COLLECT;
        config_restore(module(arg)->file, nullptr, backup.c_str(), 0);
        CALLGRIND_TOGGLE_COLLECT;
    } else if (op == "complete") {
        CALLGRIND_TOGGLE_COLLECT;
        int r = complete_restore(backup.c_str(), nullptr, 0);
        CALLGRIND_TOGGLE_COLLECT;
        if (r < 0) return 1;
#endif
    } else {
        fprintf(stderr, "unknown operation %s\n", op.c_str());
        return 2;
    }
    return 0;
}
