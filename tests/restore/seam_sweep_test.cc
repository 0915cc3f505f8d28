// A restore with one fault injected in process, through the helper layer's
// seam, at every call of every kind: a failing call (EIO) or a kill
// (SIGKILL, in a forked child). As the traced sweeps of the driver's test,
// but with no tracer, so that they also run under an emulator.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "restore/driver_fixture.h"
#include "util/sys.h"

using kst::sys::kind;

namespace {

// Kinds swept by one ctest entry, so that -j spreads the sweeps.
struct SeamShard {
    const char *name;
    std::vector<kind> kinds;
};
std::string seam_shard_name(const ::testing::TestParamInfo<SeamShard> &info) {
    return info.param.name;
}
const auto kShards = ::testing::Values(
    SeamShard{"open", {kind::open}}, SeamShard{"read", {kind::read}},
    SeamShard{"write", {kind::write}}, SeamShard{"sync", {kind::sync}},
    SeamShard{"names_modes_locks",
              {kind::rename, kind::unlink, kind::mkdir, kind::chmod, kind::chown, kind::lock}});

constexpr const char *kPassword = "pw of the sweep";

}  // namespace

class SeamSweep : public SweepTest, public ::testing::WithParamInterface<SeamShard> {
  protected:
    // The new backup, encrypted where the openssl tool can make one (the
    // decryption's own calls are then swept too), plain elsewhere.
    void make_backup() {
        encrypted_ = have_openssl();
        bk_ = encrypted_ ? backup(encrypt(new_backup(), kPassword), "/sweep.enc")
                         : backup(new_backup(), "/sweep.txt");
    }
    int restore() const {
        return complete_restore(bk_.c_str(), encrypted_ ? kPassword : nullptr, 1);
    }
    // The old and new trees, from a clean restore.
    void reference_trees() {
        old_tree();
        make_backup();
        before_ = state();
        ASSERT_GT(restore(), 0);
        after_ = state();
        ASSERT_NE(before_, after_);
        ASSERT_EQ(kt::read_file(p("/var/data/authorized_keys/gone")), "");  // removed
    }
    // After recovery: the old or the new tree, nothing temporary, no journal.
    // Returns +1 for the new tree, -1 for the old one, 0 for a mix.
    int recovered(const std::string &point) {
        EXPECT_GE(cfg_recover(), 0) << point;
        const auto now = state();
        EXPECT_EQ(kt::debris(root()), std::vector<std::string>{}) << point;
        EXPECT_FALSE(journal_left()) << point;
        EXPECT_EQ(cfg_recover(), 0) << point << ": recovery is idempotent";
        if (now == after_) return 1;
        if (now == before_) return -1;
        ADD_FAILURE() << point << ": a mix of old and new";
        return 0;
    }
    static std::string point_name(kind k, unsigned long n) {
        return std::string(kst::sys::kind_name(k)) + " #" + std::to_string(n);
    }

    std::string bk_;
    bool encrypted_ = false;
    std::map<std::string, std::string> before_, after_;
};
class SeamSweepEio : public SeamSweep {};
class SeamSweepKill : public SeamSweep {};

// Every single failing call: the restore reports success with the new
// tree, or a failure with the old one (a step past the commit point that
// fails once is tried again); recovery then has nothing to finish.
TEST_P(SeamSweepEio, EveryFailingCallLeavesTheOldOrTheNewTree) {
    reference_trees();
    if (HasFatalFailure()) return;
    int points = 0, failed_old = 0;
    for (kind k : GetParam().kinds) {
        for (unsigned long n = 1;; n++) {
            old_tree();
            const std::string point = point_name(k, n);
            kst::sys::fault_arm(k, n, EIO);
            const int r = restore();
            const bool fired = kst::sys::fault_fired();
            kst::sys::fault_disarm();
            if (!fired) break;  // the restore makes fewer such calls
            points++;
            EXPECT_FALSE(journal_left()) << point;
            if (r > 0) {
                EXPECT_EQ(state(), after_) << point << ": success with the new tree";
            } else {
                EXPECT_TRUE(r == CFG_RESTORE_FAILED || r == CFG_RESTORE_WRITE_FAILED)
                    << point << " gave " << r;
                EXPECT_EQ(state(), before_) << point << ": a failure leaves the old tree";
                failed_old++;
            }
            recovered(point);
            if (HasFailure()) return;
        }
    }
    EXPECT_GT(points, 0) << "no call of the shard's kinds was reached";
    EXPECT_GT(failed_old, 0) << "no fault made the restore fail";
}
INSTANTIATE_TEST_SUITE_P(ByKind, SeamSweepEio, kShards, seam_shard_name);

// A restore killed at any call: recovery finishes it (killed past the
// commit point) or leaves the old tree (killed before), and no file holds
// the decrypted text, named or staged.
TEST_P(SeamSweepKill, KilledRestoreIsFinishedOrUndoneByRecovery) {
    reference_trees();
    if (HasFatalFailure()) return;
    int ended_old = 0, ended_new = 0;
    for (kind k : GetParam().kinds) {
        for (unsigned long n = 1;; n++) {
            old_tree();
            const std::string point = point_name(k, n);
            const pid_t child = fork();
            ASSERT_GE(child, 0);
            if (child == 0) {
                kst::sys::fault_arm(k, n, 0);
                _exit(restore() > 0 ? 0 : 1);
            }
            int status = 0;
            ASSERT_EQ(waitpid(child, &status, 0), child);
            if (!WIFSIGNALED(status)) break;  // ran to its end: fewer such calls
            ASSERT_EQ(WTERMSIG(status), SIGKILL) << point;
            if (encrypted_) {
                std::map<std::string, std::string> m;
                kt::snapshot(root(), m);
                std::string found;
                for (const auto &[path, v] : m)
                    if (v.find("plain-marker-7431") != std::string::npos) found += path + " ";
                EXPECT_EQ(found, "") << point;
            }
            const int end = recovered(point);
            ended_old += end < 0;
            ended_new += end > 0;
            if (HasFailure()) return;
        }
    }
    EXPECT_GT(ended_old, 0) << "no kill of the shard's kinds came before the commit point";
}
INSTANTIATE_TEST_SUITE_P(ByKind, SeamSweepKill, kShards, seam_shard_name);
