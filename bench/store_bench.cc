// Key lookup, record load and record save on synthetic module files.
#include <benchmark/benchmark.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "kestrel.h"
#include "store/internal.h"

namespace {

std::string make_root() {
    static std::string root;
    if (root.empty()) {
        char tmpl[] = "/tmp/kestrel-bench-XXXXXX";
        root = mkdtemp(tmpl);
        std::string etc = root + "/etc";
        mkdir(etc.c_str(), 0755);
        cfg_root_set(root.c_str());
        // root was constructed before this handler is registered, so at exit the handler runs
        // before root is destroyed.
        atexit([] {
            std::string rm = "rm -rf '" + root + "'";
            if (system(rm.c_str()) != 0) fprintf(stderr, "cannot remove %s\n", root.c_str());
        });
    }
    return root;
}

void write(const std::string &path, const std::string &text) {
    FILE *f = fopen(path.c_str(), "w");
    fwrite(text.data(), 1, text.size(), f);
    fclose(f);
}

// A module file of n keys "BENCH_KEY<i>_VALUE=value <i>".
std::string module_of(unsigned n) {
    std::string t;
    for (unsigned i = 0; i < n; i++)
        t += "BENCH_KEY" + std::to_string(i) + "_VALUE=\"value " + std::to_string(i) + "\"\n";
    return t;
}

void BM_find(benchmark::State &state) {
    std::string root = make_root();
    write(root + "/etc/settings.find", module_of(300));
    const long which = state.range(0);
    // A negative argument looks up a key the file does not hold; 0, 150 and 299 are the first,
    // middle and last of its 300 keys.
    std::string key = which < 0 ? "BENCH_ABSENT" : "BENCH_KEY" + std::to_string(which) + "_VALUE";
    FILE *f = cfg_open("settings.find", "", "r");
    // Called once ahead of the loop, so that its cost stays out of the timed lookups.
    content_load(f);
    const char *v;
    size_t n;
    for (auto _ : state) benchmark::DoNotOptimize(cfg_find(f, key.c_str(), &v, &n));
    cfg_close(f);
}
BENCHMARK(BM_find)->Arg(0)->Arg(150)->Arg(299)->Arg(-1);

// A synthetic table of n string and number rows, like a large module.
struct synthetic {
    // The rows keep pointers into these strings, so names is filled completely before the first
    // row is made and must not change afterwards. The rows of a copied object would still point
    // into the original.
    std::vector<std::string> names;
    std::vector<cfg_entry> rows;
    std::vector<char> record;
    // Each row gets a slot as wide as a pointer, numbers included: with 8-byte pointers row 3 is a
    // CFG_INT at offset 24.
    explicit synthetic(unsigned n) : record(n * sizeof(char *)) {
        names.reserve(n);
        for (unsigned i = 0; i < n; i++)
            names.push_back("BENCH_KEY" + std::to_string(i) + "_VALUE");
        for (unsigned i = 0; i < n; i++)
            rows.push_back({names[i].c_str(), static_cast<uint32_t>(i * sizeof(char *)),
                            i % 2 ? CFG_INT : CFG_STR, 0, 0});
        rows.push_back({nullptr, 0, CFG_STR, 0, 0});
    }
    // Frees the string slots but leaves the old pointers in them, so another load must fill the
    // record before the next call. The loop stops short of the closing row with the null name.
    void release() {
        for (size_t i = 0; i + 1 < rows.size(); i++)
            if (rows[i].type == CFG_STR) free(*reinterpret_cast<char **>(&record[rows[i].offset]));
    }
};

void BM_load(benchmark::State &state) {
    std::string root = make_root();
    unsigned n = static_cast<unsigned>(state.range(0));
    write(root + "/etc/settings.load", module_of(n));
    synthetic s(n);
    for (auto _ : state) {
        cfg_load("settings.load", s.rows.data(), s.record.data());
        s.release();
    }
    // A rate turned upside down gives seconds per key: 1000 iterations of 250 keys in 0.0125 s
    // make 20 million keys per second, inverted 5e-8, which is 50 ns.
    state.counters["per_key_ns"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * n,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_load)->Arg(236)->Arg(250)->Arg(1000)->Arg(4000);

void BM_save(benchmark::State &state) {
    std::string root = make_root();
    unsigned n = static_cast<unsigned>(state.range(0));
    write(root + "/etc/settings.save", module_of(n));
    synthetic s(n);
    cfg_load("settings.save", s.rows.data(), s.record.data());
    // Incremented before use, so the first pass stores 1. It goes to slot 1, the first CFG_INT
    // row, where it overwrites no string pointer that release must free.
    unsigned flip = 0;
    for (auto _ : state) {
        // Change one value each time so every save really writes.
        *reinterpret_cast<uint32_t *>(&s.record[1 * sizeof(char *)]) = ++flip;
        benchmark::DoNotOptimize(cfg_save("settings.save", s.rows.data(), s.record.data()));
    }
    s.release();
}
BENCHMARK(BM_save)->Arg(236);

}  // namespace

BENCHMARK_MAIN();
