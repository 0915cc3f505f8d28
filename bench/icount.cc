// Instruction-count driver: runs one operation once between callgrind's
// collection toggles, so `valgrind --tool=callgrind --collect-atstart=no`
// counts exactly that operation (bench/icount.sh runs the set).
//
//   icount [--scan] load FILE | ref-load FILE | save FILE | ref-save FILE |
//          perkey N | restore FILE | complete | ref-restore
//
// FILE is a catalogue module file ("settings.ipsec"); a fresh root with a
// full configuration (every key of every module, distinct values) and a
// backup holding all of it is made first. --scan turns the lookup index off.
// complete restores an aged backup (see age_backup) over the tree;
// ref-restore is its reference: one scan of that backup per key of the
// tree, with the lookup's own line scan.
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
        char *eq =
            static_cast<char *>(memchr(p, '=', nl ? static_cast<size_t>(nl - p) : strlen(p)));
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

// Rewrites the backup as a restore meets it on a router in use: about a
// fifth of the values differ from the tree, and some keys are there only
// under the names of older firmware (the first eight firewall rules in
// their old form, a few keys renamed since).
void age_backup(const std::string &path) {
    static const struct {
        const char *now, *old;
    } renamed[] = {
        {"ETH_DHCP_POOL_ENABLED", "ETH_DHCP_ENABLED"},
        {"FW_PRE_ENABLED", "FW_ENABLED"},
        {"PORT_IPADDR", "PORT_SERVERADDR"},
        {"PORT_PORT", "PORT_TCPPORT"},
        {"SMS_SEND_PHONE_NO1", "SMS_PHONE_NO1"},
        {"SMS_SEND_PHONE_NO2", "SMS_PHONE_NO2"},
        {"SMS_SEND_PHONE_NO3", "SMS_PHONE_NO3"},
        {"PPP_PING_SINTVL", "PPP_PING_INTVL"},
        {"PPP_PING_SINTVL2", "PPP_PING_INTVL2"},
    };
    std::string text;
    if (!kst::read_file(path, text)) exit(2);
    std::string out;
    unsigned line = 0;
    for (size_t at = 0; at < text.size();) {
        size_t nl = text.find('\n', at);
        if (nl == std::string::npos) nl = text.size();
        std::string l = text.substr(at, nl - at);
        at = nl + 1;
        size_t eq = l.find('=');
        std::string key = l.substr(0, eq);
        unsigned n = 0;
        char suffix[32];
        if (sscanf(key.c_str(), "FW_PRE_RULE%u_%31s", &n, suffix) == 2 && n <= 8) {
            if (!strcmp(suffix, "ENABLED")) {
                std::string r = "FW_RULE" + std::to_string(n);
                out += r + "_SOURCE=any\n" + r + "_IPADDR=10.9." + std::to_string(n) + ".0/24\n" +
                       r + "_PROTO=tcp\n" + r + "_PORT=8" + std::to_string(n) + "\n";
            }
            continue;
        }
        bool old = false;
        for (const auto &r : renamed)
            if (key == r.now) {
                l.replace(0, key.size(), r.old);
                old = true;
            }
        if (!old && eq != std::string::npos && key != "PROFILE" && line++ % 5 == 0)
            l.insert(eq + 1 + (l.compare(eq + 1, 1, "\"") == 0), "d");
        out += l + "\n";
    }
    put(path, out);
}

// The keys of the tree's module files, as the restore looks them up, each
// with a byte that no line of a backup holds.
std::vector<std::string> tree_keys() {
    std::vector<std::string> keys;
    for (const cfg_catalogue_entry *c = CFG_CATALOGUE; c->file; c++) {
        std::string text;
        if (!c->table || !kst::read_file(root + "/etc/" + c->file, text)) continue;
        for (size_t at = 0; at < text.size();) {
            size_t nl = text.find('\n', at);
            if (nl == std::string::npos) nl = text.size();
            size_t eq = text.find('=', at);
            if (eq < nl) keys.push_back(text.substr(at, eq - at) + '\x01');
            at = nl + 1;
        }
    }
    return keys;
}

// The reference for a restore: one scan of the whole backup per key (the
// keys carry a byte that no line holds, so that each scan runs to the end).
size_t ref_restore(const std::string &backup, const std::vector<std::string> &keys) {
    FILE *f = cfg_open_file(backup.c_str(), "r");
    kst::content_view c = kst::content_get(f);
    size_t found = 0;
    for (const std::string &k : keys) {
        const char *v;
        size_t n;
        found += kst::scan_find(c, k.c_str(), k.size(), &v, &n);
    }
    cfg_close(f);
    return found;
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
            rows.push_back(
                {names[i].c_str(), static_cast<uint32_t>(i * sizeof(char *)), CFG_STR, 0, 0});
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
        age_backup(backup);
        CALLGRIND_TOGGLE_COLLECT;
        int r = complete_restore(backup.c_str(), nullptr, 0);
        CALLGRIND_TOGGLE_COLLECT;
        if (r < 0) return 1;
#endif
    } else if (op == "ref-restore") {
        age_backup(backup);
        std::vector<std::string> keys = tree_keys();
        CALLGRIND_TOGGLE_COLLECT;
        size_t found = ref_restore(backup, keys);
        CALLGRIND_TOGGLE_COLLECT;
        if (getenv("KESTREL_BENCH_VERBOSE"))
            fprintf(stderr, "%zu keys, %zu found\n", keys.size(), found);
    } else {
        fprintf(stderr, "unknown operation %s\n", op.c_str());
        return 2;
    }
    return 0;
}
