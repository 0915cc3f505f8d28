// A module file saved with one fault injected in process, through the
// helper layer's seam, at every call of every kind the save makes: a
// failing call, or a kill in a forked child. The file is then the old or
// the new one, whole, and nothing temporary stays after recovery.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>

#include "kestrel.h"
#include "restore/restore_fixture.h"
#include "util/sys.h"

using kst::sys::kind;

namespace {

struct pair_record {
    uint32_t v;
    char *s;
};
const cfg_entry PAIR_TABLE[] = {
    {"PAIR_V", offsetof(pair_record, v), CFG_INT_ZERO, 0, 0},
    {"PAIR_S", offsetof(pair_record, s), CFG_STR, 0, 0},
    {nullptr, 0, CFG_STR, 0, 0},
};
constexpr const char *kOld = "PAIR_V=1\nPAIR_S=old\n";
constexpr const char *kNew = "PAIR_V=2\nPAIR_S=\"new value\"\n";

}  // namespace

class SaveSweepTest : public kt::RootTest {
  protected:
    void old_file() { kt::write_file(p("/etc/settings.pair"), kOld, 0640); }
    static int save() {
        pair_record r{2, const_cast<char *>("new value")};
        return cfg_save("settings.pair", PAIR_TABLE, &r);
    }
    // The file's text (its mode kept either way), after recovery, with
    // nothing of the library's temporary pattern beside it.
    std::string recovered(const std::string &point) {
        EXPECT_GE(cfg_recover(), 0) << point;
        for (const std::string &n : kt::dir_entries(p("/etc")))
            EXPECT_NE(n.rfind(".kst-", 0), 0u) << point << ": " << n << " left";
        EXPECT_EQ(kt::mode_of(p("/etc/settings.pair")) & 07777, 0640u) << point;
        return kt::read_file(p("/etc/settings.pair"));
    }
};

// A failing call: the save reports failure and the old file stays, or it
// reports success with the new file.
TEST_F(SaveSweepTest, EveryFailingCallKeepsTheOldFileOrSavesTheNew) {
    int failed = 0;
    for (int i = 0; i < kst::sys::kKinds; i++) {
        const kind k = static_cast<kind>(i);
        for (unsigned long n = 1;; n++) {
            old_file();
            const std::string point = std::string(kst::sys::kind_name(k)) + " #" + std::to_string(n);
            kst::sys::fault_arm(k, n, EIO);
            const int r = save();
            const bool fired = kst::sys::fault_fired();
            kst::sys::fault_disarm();
            if (!fired) break;
            EXPECT_EQ(recovered(point), r == 1 ? kNew : kOld) << point << " gave " << r;
            failed += r != 1;
            if (HasFailure()) return;
        }
    }
    EXPECT_GT(failed, 0) << "no fault made the save fail";
}

// A kill at any call: the old file or the new one, whole.
TEST_F(SaveSweepTest, KilledSaveLeavesTheOldOrTheNewFile) {
    int ended_old = 0, ended_new = 0;
    for (int i = 0; i < kst::sys::kKinds; i++) {
        const kind k = static_cast<kind>(i);
        for (unsigned long n = 1;; n++) {
            old_file();
            const std::string point = std::string(kst::sys::kind_name(k)) + " #" + std::to_string(n);
            const pid_t child = fork();
            ASSERT_GE(child, 0);
            if (child == 0) {
                kst::sys::fault_arm(k, n, 0);
                _exit(save() == 1 ? 0 : 1);
            }
            int status = 0;
            ASSERT_EQ(waitpid(child, &status, 0), child);
            if (!WIFSIGNALED(status)) break;
            ASSERT_EQ(WTERMSIG(status), SIGKILL) << point;
            const std::string now = recovered(point);
            if (now == kOld)
                ended_old++;
            else if (now == kNew)
                ended_new++;
            else
                ADD_FAILURE() << point << ": neither old nor new: " << now;
            if (HasFailure()) return;
        }
    }
    EXPECT_GT(ended_old, 0);
    EXPECT_GT(ended_new, 0);
}
