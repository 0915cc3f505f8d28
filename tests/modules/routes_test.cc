// Backup-route and static-route modules: files, lists and hooks, the
// static-route hooks against real processes and captured log messages.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "modules/daemon.h"
#include "support/module_checks.h"

namespace {

using Exp = kt::Want;

// Builds the expected keys of settings.backrt in file order: the two global keys, three for slot 0
// (MWAN), then seven for each of slots 1 to 4, which makes 2 + 3 + 4 * 7 = 33. The file runs slot
// by slot while the record holds one array per field, so neighbouring keys land in different
// arrays.
std::vector<Exp> backrt_keys() {
    // Gives the byte offset of one array element: the start of the array plus slot times element
    // size. ETH0 is slot 3, so its weight sits 3 * 4 = 12 bytes into the weight array.
    auto at = [](size_t field, size_t slot, size_t elem) { return field + slot * elem; };
    const size_t u = sizeof(uint32_t), ptr = sizeof(char *);
    std::vector<Exp> v = {
        {"BACKRT_ENABLED", CFG_INT_ZERO, offsetof(cfg_backrt, enabled)},
        {"BACKRT_MODE", CFG_INT_ZERO, offsetof(cfg_backrt, mode)},
        {"BACKRT_MWAN_ENABLED", CFG_INT_ZERO, offsetof(cfg_backrt, wan_enabled)},
        {"BACKRT_MWAN_PRIORITY", CFG_INT_ZERO, offsetof(cfg_backrt, priority)},
        {"BACKRT_MWAN_WEIGHT", CFG_INT, offsetof(cfg_backrt, weight)},
    };
    // The order here sets the slot numbers: PPPOE is 1, WIFI 2, ETH0 3 and ETH1 4. Swapping two
    // names would move their expected offsets as well as their lines.
    const char *wans[] = {"PPPOE", "WIFI", "ETH0", "ETH1"};
    // Starts at 1 because slot 0 belongs to the MWAN keys above, which have no ping settings. The
    // name index is therefore slot - 1.
    for (size_t slot = 1; slot <= 4; slot++) {
        std::string k = std::string("BACKRT_") + wans[slot - 1];
        v.push_back({k + "_ENABLED", CFG_INT_ZERO, at(offsetof(cfg_backrt, wan_enabled), slot, u)});
        v.push_back({k + "_PRIORITY", CFG_INT_ZERO, at(offsetof(cfg_backrt, priority), slot, u)});
        v.push_back(
            {k + "_PING_IPADDR", CFG_STR, at(offsetof(cfg_backrt, ping_ipaddr), slot, ptr)});
        v.push_back(
            {k + "_PING_IPADDR6", CFG_STR, at(offsetof(cfg_backrt, ping_ipaddr6), slot, ptr)});
        v.push_back({k + "_PING_INTVL", CFG_INT, at(offsetof(cfg_backrt, ping_intvl), slot, u)});
        v.push_back({k + "_PING_TOUT", CFG_INT, at(offsetof(cfg_backrt, ping_tout), slot, u)});
        v.push_back({k + "_WEIGHT", CFG_INT, at(offsetof(cfg_backrt, weight), slot, u)});
    }
    return v;
}

// The route keys of both static-route modules: the enable key, then per
// route the six keys; ip6 selects the IPv6 kinds.
template <class R>
std::vector<Exp> statrt_keys(const std::string &stem, bool ip6) {
    const size_t u = sizeof(uint32_t), ptr = sizeof(char *);
    // An IPv6 address is held through a pointer, an IPv4 address as a 32-bit number in the record
    // itself, so the step between array elements differs. Both the address and the gateway use it.
    const size_t addr = ip6 ? ptr : u;
    std::vector<Exp> v = {{stem + "_ENABLED", CFG_INT_ZERO, offsetof(R, enabled)}};
    for (size_t n = 1; n <= 8; n++) {
        std::string k = stem + "_ROUTE" + std::to_string(n);
        // Key names count routes from 1, array elements from 0: the metric of ROUTE8 lies 7 * 4 =
        // 28 bytes into its array.
        size_t i = n - 1;
        v.push_back({k + "_ENABLED", CFG_INT_ZERO, offsetof(R, route_enabled) + i * u});
        v.push_back({k + "_IPADDR", ip6 ? CFG_IP6 : CFG_IP, offsetof(R, ipaddr) + i * addr});
        v.push_back(
            {k + "_IPMASK", ip6 ? CFG_INT : CFG_STR, offsetof(R, ipmask) + i * (ip6 ? u : ptr)});
        v.push_back({k + "_GATEWAY", ip6 ? CFG_IP6 : CFG_IP, offsetof(R, gateway) + i * addr});
        v.push_back({k + "_METRIC", CFG_INT, offsetof(R, metric) + i * u});
        v.push_back({k + "_IFACE", CFG_STR, offsetof(R, iface) + i * ptr});
    }
    return v;
}

// What one module is checked against. The counts are written out by hand rather than derived from
// the keys, so a mistake in a key builder shows up as a mismatch.
struct ModuleCase {
    const char *file;
    const cfg_entry *table;
    size_t size;
    std::vector<Exp> keys;
    size_t lines;
    // Total size of the record elements that no key fills. Alignment padding is not part of it and
    // is worked out separately from words and pointers.
    size_t keyless_bytes;
    size_t words, pointers;  // 32-bit fields and pointer fields of the record
};

// Describes the three route modules for the tests that loop over them. A field added to a record
// changes its key list, its line count and its word or pointer count together.
std::vector<ModuleCase> modules() {
    // Slots 5 and 6 of all seven arrays and slot 0 of the four ping arrays
    // have no key.
    const size_t backrt_keyless =
        3 * 2 * sizeof(uint32_t) + 2 * 3 * sizeof(uint32_t) + 2 * 3 * sizeof(char *);
    // The field counts follow from the arrays. For backrt they are 2 single words plus 5 arrays of
    // 7, so 37, and 2 pointer arrays of 7, so 14. For statrt they are 1 + 4 * 8 = 33 words and 2 *
    // 8 = 16 pointers; statrt6 has 1 + 3 * 8 = 25 and 3 * 8 = 24, as its addresses are pointers
    // and its mask is a word.
    return {
        {"settings.backrt", CFG_BACKRT_TABLE, sizeof(cfg_backrt), backrt_keys(), 33, backrt_keyless,
         37, 14},
        {"settings.statrt", CFG_STATRT_TABLE, sizeof(cfg_statrt),
         statrt_keys<cfg_statrt>("STATRT", false), 49, 0, 33, 16},
        {"settings.statrt6", CFG_STATRT6_TABLE, sizeof(cfg_statrt6),
         statrt_keys<cfg_statrt6>("STATRT6", true), 49, 0, 25, 24},
    };
}

using RoutesTest = kt::RootTest;

TEST_F(RoutesTest, TablesDescribeEveryKeyAndFieldInFileOrder) {
    for (const ModuleCase &m : modules()) {
        SCOPED_TRACE(m.file);
        EXPECT_EQ(m.keys.size(), m.lines);
        kt::expect_layout(m.table, m.keys);
        // Keyless elements and alignment padding (none on the 32-bit board).
        size_t fields = m.words * 4 + m.pointers * sizeof(void *);
        // Must hold before the subtraction below: both values are unsigned, so a field count too
        // large for the record would wrap to a huge padding size.
        ASSERT_LE(fields, m.size);
        kt::expect_keyless(kt::keyed(m.file, m.table, m.size, m.keys), m.keyless_bytes,
                           m.size - fields);
        kt::expect_catalogue_entry(m.file, m.table, m.size, nullptr, 0);
    }
    // The static-route tables are one plain row and one group of eight.
    for (const cfg_entry *t : {CFG_STATRT_TABLE, CFG_STATRT6_TABLE}) {
        // A row outside a group, or inside one but at neither end, has first and last adding up to
        // 0. Row 1 opens the group with 1, row 6 closes it with 8, and a null name ends the table
        // at row 7.
        EXPECT_EQ(t[0].first + t[0].last, 0);
        EXPECT_EQ(t[1].first, 1);
        EXPECT_EQ(t[6].last, 8);
        for (int r = 2; r < 6; r++) EXPECT_EQ(t[r].first + t[r].last, 0);
        EXPECT_EQ(t[7].name, nullptr);
    }
}

TEST_F(RoutesTest, SaveFromNothingWritesAbsentForms) {
    for (const ModuleCase &m : modules()) {
        SCOPED_TRACE(m.file);
        kt::expect_saved_from_nothing(kt::keyed(m.file, m.table, m.size, m.keys));
    }
    // Reads the file that the loop above left behind. Key 0 is the enable key and route n takes
    // keys 6n - 5 to 6n, so route 2 starts at key 7 and route 8 ends at key 48.
    std::vector<std::string> keys = kt::keys_of(module_text("settings.statrt"));
    ASSERT_EQ(keys.size(), 49u);
    EXPECT_EQ(keys[1], "STATRT_ROUTE1_ENABLED");
    EXPECT_EQ(keys[6], "STATRT_ROUTE1_IFACE");
    EXPECT_EQ(keys[7], "STATRT_ROUTE2_ENABLED");
    EXPECT_EQ(keys[48], "STATRT_ROUTE8_IFACE");
}

TEST_F(RoutesTest, DistinctValuesRoundTrip) {
    for (const ModuleCase &m : modules()) {
        SCOPED_TRACE(m.file);
        kt::expect_round_trip(kt::keyed(m.file, m.table, m.size, m.keys));
    }
}

TEST_F(RoutesTest, MasksKeepTheirForms) {
    module("settings.statrt", "STATRT_ROUTE1_IPMASK=255.255.255.0\nSTATRT_ROUTE8_IPMASK=24\n");
    module("settings.statrt6", "STATRT6_ROUTE1_IPMASK=64\nSTATRT6_ROUTE2_IPMASK=0\n");
    // Both records start uninitialised. Neither has an element without a key, so the load has to
    // fill them completely, including the routes that the short files leave out.
    cfg_statrt r4;
    cfg_statrt6 r6;
    cfg_load("settings.statrt", CFG_STATRT_TABLE, &r4);
    cfg_load("settings.statrt6", CFG_STATRT6_TABLE, &r6);
    EXPECT_STREQ(r4.ipmask[0], "255.255.255.0");
    EXPECT_STREQ(r4.ipmask[7], "24");
    EXPECT_EQ(r6.ipmask[0], 64u);
    ASSERT_EQ(cfg_save("settings.statrt", CFG_STATRT_TABLE, &r4), 1);
    ASSERT_EQ(cfg_save("settings.statrt6", CFG_STATRT6_TABLE, &r6), 1);
    std::string t4 = module_text("settings.statrt"), t6 = module_text("settings.statrt6");
    // The newline on both sides makes the search match a whole line, so a longer key or value
    // can't pass by accident. It works because the enable key comes first and no mask is on the
    // first line.
    EXPECT_NE(t4.find("\nSTATRT_ROUTE1_IPMASK=255.255.255.0\n"), std::string::npos);
    EXPECT_NE(t6.find("\nSTATRT6_ROUTE1_IPMASK=64\n"), std::string::npos);
    // The mask was loaded from "0" but is saved as empty: its kind is CFG_INT, whose zero is
    // written as an absent value. Only CFG_INT_ZERO writes "0".
    EXPECT_NE(t6.find("\nSTATRT6_ROUTE2_IPMASK=\n"), std::string::npos);
    kt::free_record(CFG_STATRT_TABLE, &r4);
    kt::free_record(CFG_STATRT6_TABLE, &r6);
}

TEST_F(RoutesTest, KeylessSlotsUntouched) {
    // A file that sets every key, so a stray row would overwrite a slot.
    std::string text;
    // Uses the expected keys instead of the table's own walk, so the file still sets every key if
    // a table row is wrong.
    std::vector<Exp> keys = backrt_keys();
    for (size_t i = 0; i < keys.size(); i++)
        text += keys[i].key + "=" + kt::distinct_value(keys[i].kind, unsigned(i)) + "\n";
    module("settings.backrt", text);
    // A local array whose address serves as the marker. It was never allocated, so freeing the
    // record at the end must not reach the slots that hold it.
    char mark[] = "keep-me";
    cfg_backrt r;
    memset(&r, 0, sizeof r);
    for (int slot : {5, 6}) {
        // The marker carries the slot number, 777005 or 777006, so a value copied from one keyless
        // slot to the other is noticed too.
        r.wan_enabled[slot] = r.priority[slot] = r.weight[slot] = 777000u + slot;
        r.ping_intvl[slot] = r.ping_tout[slot] = 777000u + slot;
        r.ping_ipaddr[slot] = r.ping_ipaddr6[slot] = mark;
    }
    // Slot 0 is marked in the ping arrays only; its enable, priority and weight elements are
    // filled by the MWAN keys.
    r.ping_intvl[0] = r.ping_tout[0] = 777000u;
    r.ping_ipaddr[0] = r.ping_ipaddr6[0] = mark;
    cfg_load("settings.backrt", CFG_BACKRT_TABLE, &r);
    for (int slot : {5, 6}) {
        SCOPED_TRACE(slot);
        for (uint32_t v : {r.wan_enabled[slot], r.priority[slot], r.weight[slot],
                           r.ping_intvl[slot], r.ping_tout[slot]})
            EXPECT_EQ(v, 777000u + slot);
        // Compares addresses, not text: the load must leave the pointer itself alone, and a copy
        // with the same characters would fail.
        EXPECT_EQ(r.ping_ipaddr[slot], mark);
        EXPECT_EQ(r.ping_ipaddr6[slot], mark);
    }
    EXPECT_EQ(r.ping_intvl[0], 777000u);
    EXPECT_EQ(r.ping_tout[0], 777000u);
    EXPECT_EQ(r.ping_ipaddr[0], mark);
    EXPECT_EQ(r.ping_ipaddr6[0], mark);
    ASSERT_EQ(cfg_save("settings.backrt", CFG_BACKRT_TABLE, &r), 1);
    std::string saved = module_text("settings.backrt");
    // Equality with the input covers order, values and the absence of extra lines. The two
    // searches below name the leak directly if a marker gets out, which requires that no distinct
    // value contains "777".
    EXPECT_EQ(saved, text);
    EXPECT_EQ(saved.find("777"), std::string::npos);
    EXPECT_EQ(saved.find("keep-me"), std::string::npos);
    kt::free_record(CFG_BACKRT_TABLE, &r);
}

TEST(RoutesLists, RowsAsOffered) {
    const auto n = kt::N;
    const auto s = kt::S;
    // Both static-route modules must offer the same interfaces in the same order, so one list of
    // rows serves both cases below.
    const std::vector<kt::Choice> ifaces = {s("ETH0", "eth0"),      s("ETH1", "eth1"),
                                            s("1st VLAN", "vlan1"), s("2nd VLAN", "vlan2"),
                                            s("3rd VLAN", "vlan3"), s("Mobile WAN", "mwan"),
                                            s("PPPoE", "pppoe"),    s("WiFi STA", "wifi1")};
    const std::vector<kt::ChoiceList> cases = {
        {"CFG_BACKRT_MODE",
         CFG_BACKRT_MODE,
         true,
         {n("Single WAN", 0), n("Multiple WANs", 1), n("Load Balancing", 2)}},
        {"CFG_BACKRT_PRIORITY",
         CFG_BACKRT_PRIORITY,
         true,
         {n("1st", 1), n("2nd", 2), n("3rd", 3), n("4th", 4), n("5th", 5)}},
        {"CFG_STATRT_IFACE", CFG_STATRT_IFACE, false, ifaces},
        {"CFG_STATRT6_IFACE", CFG_STATRT6_IFACE, false, ifaces},
    };
    for (const kt::ChoiceList &c : cases) kt::expect_list(c);

    kt::expect_serves("settings.backrt", {{"BACKRT_MODE", CFG_BACKRT_MODE, 1},
                                          {"BACKRT_MWAN_PRIORITY", CFG_BACKRT_PRIORITY, 1},
                                          {"BACKRT_PPPOE_PRIORITY", CFG_BACKRT_PRIORITY, 1},
                                          {"BACKRT_WIFI_PRIORITY", CFG_BACKRT_PRIORITY, 1},
                                          {"BACKRT_ETH0_PRIORITY", CFG_BACKRT_PRIORITY, 1},
                                          {"BACKRT_ETH1_PRIORITY", CFG_BACKRT_PRIORITY, 1}});
    // The pattern is the name of a table row with %u still in it, so one entry stands for the
    // interface key of all eight routes.
    kt::expect_serves("settings.statrt", {{"STATRT_ROUTE%u_IFACE", CFG_STATRT_IFACE, 0}});
    kt::expect_serves("settings.statrt6", {{"STATRT6_ROUTE%u_IFACE", CFG_STATRT6_IFACE, 0}});
}

TEST(RoutesCatalogue, ModulesInCatalogueOrder) {
    const char *order[] = {"settings.backrt", "settings.ppp",    "settings.pppoe",
                           "settings.sim",    "settings.statrt", "settings.statrt6"};
    // Starts below the first index so that an entry at position 0 passes. Only the relative order
    // is checked; other entries may lie between these.
    long last = -1;
    for (const char *file : order) {
        const cfg_catalogue_entry *e = kt::catalogue_entry(file);
        ASSERT_NE(e, nullptr) << file;
        long at = e - CFG_CATALOGUE;
        EXPECT_GT(at, last) << file;
        last = at;
    }
}

TEST_F(RoutesTest, BackrtOnChangeRestartsItsScript) {
    // The hook returns 1 only if the script exits with 0. With status 3 it returns 0 although the
    // restart was run, and with no script it returns 0 and nothing is run.
    struct Case {
        int status;  // -1: script missing
        int want;
    } cases[] = {{0, 1}, {3, 0}, {-1, 0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.status);
        // Clears the run log and the script of the previous case; otherwise the missing-script
        // case would find the script installed for status 3. The result is ignored because there
        // may be nothing to remove.
        unlink(log_path().c_str());
        unlink(p("/etc/rc.d/init.d/backrt").c_str());
        if (c.status >= 0) service("backrt", c.status);
        EXPECT_EQ(cfg_backrt_on_change(), c.want);
        std::vector<std::string> want;
        if (c.status >= 0) want.push_back("/etc/rc.d/init.d/backrt restart");
        EXPECT_EQ(runs(), want);
    }
}

// The two hooks differ only in these values, so each test below runs its cases once per entry. The
// daemon name also appears in the expected log messages.
struct StatrtHook {
    const char *daemon;
    const char *pid_file;
    int (*hook)();
};
const StatrtHook kHooks[] = {{"wend", "/var/run/wend.pid", cfg_statrt_on_change},
                             {"wend6", "/var/run/wend6.pid", cfg_statrt6_on_change}};

// A child that waits up to 10 s for SIGUSR2 and exits 0 when it came.
pid_t start_waiting_child() {
    sigset_t usr2, old;
    sigemptyset(&usr2);
    sigaddset(&usr2, SIGUSR2);
    // Blocked before the fork, so no signal can arrive before the wait.
    sigprocmask(SIG_BLOCK, &usr2, &old);
    // The child inherits the blocked mask, so a signal sent early stays pending until sigtimedwait
    // collects it. Unblocked, SIGUSR2 would kill the child by its default action.
    pid_t child = fork();
    if (child == 0) {
        timespec ts{10, 0};
        // A timeout makes sigtimedwait return -1 and the child exit with 1. Using _exit keeps it
        // from running the test program's exit handlers.
        _exit(sigtimedwait(&usr2, nullptr, &ts) == SIGUSR2 ? 0 : 1);
    }
    // Restores the mask in the parent only; the child has already left through _exit.
    sigprocmask(SIG_SETMASK, &old, nullptr);
    return child;
}

TEST_F(RoutesTest, StatrtHooksSignalTheRunningDaemon) {
    for (const StatrtHook &h : kHooks) {
        SCOPED_TRACE(h.daemon);
        pid_t child = start_waiting_child();
        // Also catches a failed fork, which returns -1. That number must not get into the pid file
        // or the kill below.
        ASSERT_GT(child, 1);
        kt::write_file(p(h.pid_file), std::to_string(child) + "\n");
        kt::Logged run = kt::run_logged(h.hook);
        EXPECT_EQ(run.result, 1);
        EXPECT_EQ(run.lines, std::vector<std::string>{});
        // After a failed hook no signal is on its way, so the child is killed to spare the 10 s
        // wait. The exit check below then fails as well.
        if (run.result != 1) kill(child, SIGKILL);
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
            << "the daemon did not receive SIGUSR2";
        unlink(p(h.pid_file).c_str());
    }
}

TEST_F(RoutesTest, StatrtHooksReportAProcessThatIsGone) {
    // Above the kernel's largest process number, so no process has it.
    long pid_max = 4194304;
    std::ifstream("/proc/sys/kernel/pid_max") >> pid_max;
    for (const StatrtHook &h : kHooks) {
        SCOPED_TRACE(h.daemon);
        kt::write_file(p(h.pid_file), std::to_string(pid_max + 1) + "\n");
        kt::Logged run = kt::run_logged(h.hook);
        // A process that no longer exists gives result 0 without a log line, unlike an unreadable
        // pid file, which is reported.
        EXPECT_EQ(run.result, 0);
        EXPECT_EQ(run.lines, std::vector<std::string>{});
    }
}

// Pid files of every shape, with the library's signal sender replaced by a
// recorder in the child, so a wrong number can never reach a real process.
TEST_F(RoutesTest, StatrtHooksReadPidFilesDefensively) {
    enum Shape { kMissing, kText, kDirectory, kFifo };
    // The message expected from the hook: none, a failed open, or a failure to get a number out of
    // an opened file. A directory counts as the last, since it opens for reading and only the read
    // fails.
    enum Log { kNone, kOpen, kRead };
    // The cases fall into three outcomes. A number above 1 that fits pid_t is signalled. 1, 0 and
    // negative numbers within range are refused silently, as kill would take 0 and below as
    // process groups or every process. Anything else is refused with a message: 4294967295 must
    // give ERANGE, not be cut to 32 bits and become -1.
    struct Case {
        const char *label;
        Shape shape;
        std::string text;
        int want;         // hook result
        pid_t signalled;  // 0: no signal may be sent
        Log log;
        int err;  // errno whose text ends the message
    } cases[] = {
        {"missing", kMissing, "", 0, 0, kOpen, ENOENT},
        {"plain", kText, "4242\n", 1, 4242, kNone, 0},
        {"no newline", kText, "4242", 1, 4242, kNone, 0},
        {"spaces and sign", kText, "  +4243 \n", 1, 4243, kNone, 0},
        {"trailing text after the number", kText, "4244 wend\n", 1, 4244, kNone, 0},
        {"largest pid_t", kText, "2147483647\n", 1, 2147483647, kNone, 0},
        {"empty", kText, "", 0, 0, kRead, EINVAL},
        {"blank", kText, " \n\n", 0, 0, kRead, EINVAL},
        {"not a number", kText, "wend\n", 0, 0, kRead, EINVAL},
        {"sign only", kText, "-\n", 0, 0, kRead, EINVAL},
        {"zero: own process group", kText, "0\n", 0, 0, kNone, 0},
        {"minus one: every process", kText, "-1\n", 0, 0, kNone, 0},
        {"negative: a process group", kText, "-4242\n", 0, 0, kNone, 0},
        {"one: init", kText, "1\n", 0, 0, kNone, 0},
        {"wraps to -1 in 32 bits", kText, "4294967295\n", 0, 0, kRead, ERANGE},
        {"wraps to 1 in 32 bits", kText, "4294967297\n", 0, 0, kRead, ERANGE},
        {"above pid_t", kText, "2147483648\n", 0, 0, kRead, ERANGE},
        {"below pid_t", kText, "-2147483649\n", 0, 0, kRead, ERANGE},
        {"huge number", kText, std::string(200, '9') + "\n", 0, 0, kRead, ERANGE},
        {"oversized file", kText, std::string(300, ' ') + "4242\n", 0, 0, kRead, EFBIG},
        {"directory", kDirectory, "", 0, 0, kRead, EISDIR},
        {"fifo without writer", kFifo, "", 0, 0, kRead, EINVAL},
    };
    for (const StatrtHook &h : kHooks) {
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(h.daemon) + ": " + c.label);
            std::string path = p(h.pid_file);
            // One of the two calls fails for any given shape, which is harmless: unlink removes a
            // file or fifo, rmdir a directory. The missing case relies on both to leave the path
            // empty.
            unlink(path.c_str());
            rmdir(path.c_str());
            if (c.shape == kText) kt::write_file(path, c.text);
            if (c.shape == kDirectory) {
                ASSERT_EQ(mkdir(path.c_str(), 0755), 0);
            }
            if (c.shape == kFifo) {
                // Nobody opens the writing end, so a hook that opened the fifo in blocking mode
                // would hang here. It has to see end of file and report it like an empty file.
                ASSERT_EQ(mkfifo(path.c_str(), 0644), 0);
            }
            kt::Logged run = kt::run_logged([&h] {
                // Set inside the function given to run_logged, so the replacement stays in the
                // child. It returns 0, as a successful kill does, and its line on stderr is
                // captured with the hook's own messages.
                kst::send_signal = [](pid_t pid, int sig) {
                    fprintf(stderr, "signal %d %d\n", int(pid), sig);
                    return 0;
                };
                return h.hook();
            });
            EXPECT_EQ(run.result, c.want);
            std::vector<std::string> want;
            // The message must hold the path as mapped into the test root, which is why it uses
            // path and not h.pid_file.
            std::string quoted = std::string(h.daemon) + " pid file \"" + path + "\": ";
            if (c.log == kOpen) want.push_back("can not open " + quoted + strerror(c.err));
            if (c.log == kRead) want.push_back("can not read PID from " + quoted + strerror(c.err));
            // A signalled case expects this line alone: "  +4243 \n" gives "signal 4243" and the
            // number of SIGUSR2. For a refused pid, the exact comparison below also proves that no
            // signal was sent.
            if (c.signalled)
                want.push_back("signal " + std::to_string(c.signalled) + " " +
                               std::to_string(SIGUSR2));
            EXPECT_EQ(run.lines, want);
            unlink(path.c_str());
            rmdir(path.c_str());
        }
    }
}

}  // namespace
