// The SIM migration: the one-block SIM-switching settings of older backups
// converted into the two-SIM layout of settings.ppp.
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <string>

#include "kestrel/mwan.h"
#include "restore/restore.h"
#include "store/internal.h"

namespace kst {

// Gives a field's byte offset inside cfg_mwan, so that one loop over the table can read whichever
// field a key names.
#define KST_SIM_FIELD(member) offsetof(cfg_mwan, member)

// Each key of settings.ppp that the migration sets, with the field of the
// mobile WAN record that holds it; ended by the empty row.
const sim_row sim_migration_table[] = {
    {"PPP_SW_TRAFFIC_LIMIT", KST_SIM_FIELD(sim[0].sw_traffic_limit)},
    {"PPP_SW_TRAFFIC_WARN", KST_SIM_FIELD(sim[0].sw_traffic_warn)},
    {"PPP_SW_TRAFFIC_START", KST_SIM_FIELD(sim[0].sw_traffic_start)},
    {"PPP_SIM_ENABLED", KST_SIM_FIELD(sim[0].sim_enabled)},
    {"PPP_SW_ROAMING", KST_SIM_FIELD(sim[0].sw_roaming)},
    {"PPP_SW_TRAFFIC", KST_SIM_FIELD(sim[0].sw_traffic)},
    {"PPP_SW_IO_BIN0", KST_SIM_FIELD(sim[0].sw_io_bin0)},
    {"PPP_SW_TRAFFIC_LIMIT2", KST_SIM_FIELD(sim[1].sw_traffic_limit)},
    {"PPP_SW_TRAFFIC_WARN2", KST_SIM_FIELD(sim[1].sw_traffic_warn)},
    {"PPP_SW_TRAFFIC_START2", KST_SIM_FIELD(sim[1].sw_traffic_start)},
    {"PPP_SIM_ENABLED2", KST_SIM_FIELD(sim[1].sim_enabled)},
    {"PPP_SW_ROAMING2", KST_SIM_FIELD(sim[1].sw_roaming)},
    {"PPP_SW_TRAFFIC2", KST_SIM_FIELD(sim[1].sw_traffic)},
    {"PPP_SW_IO_BIN0_2", KST_SIM_FIELD(sim[1].sw_io_bin0)},
    {"PPP_DEFAULT_SIM", KST_SIM_FIELD(default_sim)},
    {"PPP_SW_INIT_STATE", KST_SIM_FIELD(sw_init_state)},
    {"PPP_SW_FAILURE", KST_SIM_FIELD(sw_failure)},
    {"PPP_SW_TIMEOUT", KST_SIM_FIELD(sw_timeout)},
    {"PPP_SW_TIMEOUT_1ST", KST_SIM_FIELD(sw_timeout_1st)},
    {"PPP_SW_TIMEOUT_2ND", KST_SIM_FIELD(sw_timeout_2nd)},
    {"PPP_SW_TIMEOUT_ADD", KST_SIM_FIELD(sw_timeout_add)},
    {nullptr, 0},
};

#undef KST_SIM_FIELD

}  // namespace kst

namespace {

using kst::sim_migration_table;
using kst::sim_row;

// -1 until the first key of a merge decides, then 1 when the backup has PPP_BACKUP_SIM and 0 when
// it lacks it. The value outlives the merge, so a merge of another backup needs
// sim_migration_reset() first.
int sim_migration_state = -1;
int sim_migration_done = 0;
cfg_mwan sim_migration_record;

// Converts the one-block SIM-switching settings of an older backup into
// the two-SIM layout.
void sim_migration_fill(FILE *bk) {
    uint32_t F = cfg_get_int(bk, "PPP_SW_FAILURE");
    uint32_t R = cfg_get_int(bk, "PPP_SW_ROAMING");
    uint32_t T = cfg_get_int(bk, "PPP_SW_TRAFFIC");
    uint32_t B = cfg_get_int(bk, "PPP_SW_IO_BIN0");
    uint32_t D = cfg_get_int(bk, "PPP_DEFAULT_SIM");
    uint32_t S = cfg_get_int(bk, "PPP_BACKUP_SIM");
    uint32_t L = cfg_get_int(bk, "PPP_SW_TRAFFIC_LIMIT");
    uint32_t W = cfg_get_int(bk, "PPP_SW_TRAFFIC_WARN");
    uint32_t A = cfg_get_int(bk, "PPP_SW_TRAFFIC_START");

    cfg_mwan &m = sim_migration_record;
    // Fields that no branch below sets must read as 0, since the table hands out every one of
    // them.
    memset(&m, 0, sizeof m);
    // S is also compared with 1 and 2 below, so s keeps only whether it is nonzero.
    const uint32_t b = B != 0, s = S != 0;
    cfg_mwan_sim &s1 = m.sim[0], &s2 = m.sim[1];
    switch (D) {
        // With D 0, S picks a SIM only when b is set. S 2 and B 1 give sw_init_state 1, SIM 1
        // disabled, SIM 2 enabled and sw_io_bin0 0 and 1; with B 0 both SIMs are enabled,
        // sw_init_state is 2 and both sw_io_bin0 are 0.
        case 0:
            m.default_sim = 1;
            m.sw_init_state = (s && b) ? 1 : 2;
            s1.sim_enabled = (S == 2 && b) ? 0 : 1;
            s2.sim_enabled = (S == 1 && b) ? 0 : 1;
            s1.sw_io_bin0 = S == 1 && b;
            s2.sw_io_bin0 = S == 2 && b;
            break;
        // The second SIM is enabled only for a nonzero S. S 0 and B 1 give sw_io_bin0 2 for the
        // first SIM and 0 for the second.
        case 1:
            m.default_sim = 1;
            m.sw_init_state = 1;
            s1.sim_enabled = 1;
            s2.sim_enabled = s;
            s1.sw_io_bin0 = b ? 2 : 0;
            s2.sw_io_bin0 = b && s;
            break;
        // Mirrors case 1 with the two SIMs exchanged.
        case 2:
            m.default_sim = 2;
            m.sw_init_state = 1;
            s1.sim_enabled = s;
            s2.sim_enabled = 1;
            s1.sw_io_bin0 = b && s;
            s2.sw_io_bin0 = b ? 2 : 0;
            break;
        // Both SIMs stay disabled here, as the memset left them.
        default:
            m.default_sim = 0;
            m.sw_init_state = 1;
            break;
    }
    // The old block's own settings belong to the second SIM only when it
    // was the default one.
    cfg_mwan_sim &own = D == 2 ? s2 : s1;
    // The other SIM keeps zeros. With D 2 and L 500, PPP_SW_TRAFFIC_LIMIT becomes 0 and
    // PPP_SW_TRAFFIC_LIMIT2 becomes 500.
    own.sw_roaming = R;
    own.sw_traffic = T;
    own.sw_traffic_limit = L;
    own.sw_traffic_warn = W;
    own.sw_traffic_start = A;
    m.sw_failure = F;
    m.sw_timeout = cfg_get_int(bk, "PPP_SW_TIMEOUT");
    m.sw_timeout_1st = cfg_get_int(bk, "PPP_SW_TIMEOUT_1ST");
    m.sw_timeout_2nd = cfg_get_int(bk, "PPP_SW_TIMEOUT_2ND");
    m.sw_timeout_add = cfg_get_int(bk, "PPP_SW_TIMEOUT_ADD");
}

}  // namespace

void kst::sim_migrate(FILE *bk, const char *key, char *&v) {
    if (sim_migration_state == -1) {
        const char *val;
        size_t len;
        // The presence of PPP_BACKUP_SIM decides, not its value: an entry of 0 still migrates.
        sim_migration_state = cfg_find(bk, "PPP_BACKUP_SIM", &val, &len) ? 1 : 0;
    }
    if (sim_migration_state == 0) return;
    // The record is filled once and serves every later key, whatever stream bk then is.
    if (!sim_migration_done) {
        sim_migration_fill(bk);
        sim_migration_done = 1;
    }
    for (const sim_row *r = sim_migration_table; r->key; r++) {
        if (!kst::ascii_ieq(std::string_view(key), std::string_view(r->key))) continue;
        uint32_t field;
        memcpy(&field, reinterpret_cast<const unsigned char *>(&sim_migration_record) + r->offset,
               sizeof field);
        // A key of the table loses the value it came with, even one taken from the backup; other
        // keys leave v untouched.
        free(v);
        v = kst::dup_text(std::to_string(field));
        return;
    }
}

namespace kst {
// State and done flag must be cleared together: with done still 1, the next migration would hand
// out values of the old record.
void sim_migration_reset() {
    sim_migration_state = -1;
    sim_migration_done = 0;
    memset(&sim_migration_record, 0, sizeof sim_migration_record);
}
}  // namespace kst
