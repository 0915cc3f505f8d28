// Whole-module loads and saves of the largest modules and restores of a full
// backup, each with the lookup index (argument 1) and with the plain scan
// (argument 0).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "kestrel.h"
#include "store/internal.h"
#include "support/modules.h"
#include "tree.h"

namespace {

// The tree is built on the first call and shared by later ones, so a benchmark sees what earlier
// ones wrote to it.
const kb::tree &full_tree() {
    static kb::tree t = kb::make_tree("bench");
    return t;
}

const cfg_catalogue_entry &entry(const char *file) {
    for (const cfg_catalogue_entry *c = CFG_CATALOGUE; c->file; c++)
        if (!strcmp(c->file, file)) return *c;
    abort();
}

void BM_module_load(benchmark::State &state, const char *file) {
    full_tree();
    // The setting outlasts the benchmark, so it is put back to true at the end for the benchmarks
    // that follow.
    kst::content_set_indexing(state.range(0) != 0);
    const cfg_catalogue_entry &c = entry(file);
    std::vector<unsigned char> rec(c.record_size);
    for (auto _ : state) {
        cfg_load(c.file, c.table, rec.data());
        // Each load's strings are freed inside the loop, so the reported time covers the load and
        // the free together.
        kt::free_record(c.table, rec.data());
    }
    kst::content_set_indexing(true);
}
BENCHMARK_CAPTURE(BM_module_load, ipsec, "settings.ipsec")->Arg(1)->Arg(0);
BENCHMARK_CAPTURE(BM_module_load, fw, "settings.fw")->Arg(1)->Arg(0);

void BM_module_save(benchmark::State &state, const char *file) {
    full_tree();
    const cfg_catalogue_entry &c = entry(file);
    std::vector<unsigned char> rec(c.record_size);
    cfg_load(c.file, c.table, rec.data());
    // Offset of the first integer key, the one number changed before each save. The strings stay
    // as loaded, so a single free_record after the loop is enough.
    size_t num = 0;
    for (const kt::Key &k : kt::expand(c.table))
        if (k.type == CFG_INT || k.type == CFG_INT_ZERO) {
            num = k.offset;
            break;
        }
    auto *field = reinterpret_cast<uint32_t *>(&rec[num]);
    for (auto _ : state) {
        *field += 1;  // every save really writes
        benchmark::DoNotOptimize(cfg_save(c.file, c.table, rec.data()));
    }
    kt::free_record(c.table, rec.data());
}
BENCHMARK_CAPTURE(BM_module_save, ipsec, "settings.ipsec");
BENCHMARK_CAPTURE(BM_module_save, fw, "settings.fw");

// If BM_module_save ran earlier, settings.ipsec holds a number that differs from the backup, so
// the first pass can meet a difference that later ones do not.
void BM_config_restore_ipsec(benchmark::State &state) {
    const kb::tree &t = full_tree();
    kst::content_set_indexing(state.range(0) != 0);
    for (auto _ : state)
        benchmark::DoNotOptimize(config_restore("settings.ipsec", nullptr, t.backup.c_str(), 0));
    kst::content_set_indexing(true);
}
BENCHMARK(BM_config_restore_ipsec)->Arg(1)->Arg(0);

void BM_complete_restore(benchmark::State &state) {
    const kb::tree &t = full_tree();
    kst::content_set_indexing(state.range(0) != 0);
    for (auto _ : state) benchmark::DoNotOptimize(complete_restore(t.backup.c_str(), nullptr, 0));
    kst::content_set_indexing(true);
}
BENCHMARK(BM_complete_restore)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

}  // namespace

// Written out instead of BENCHMARK_MAIN so that the tree can be removed after the last benchmark.
// If a filter leaves none to run, full_tree makes the tree here only for it to be removed.
int main(int argc, char **argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    kb::remove_tree(full_tree());
    return 0;
}
