// No exception crosses the C interface: each function runs with its first,
// second, third, ... allocation refused (and, in the harsher mode, every
// one after it), and must return its normal result or its documented
// failure result without throwing.
#include <arpa/inet.h>
#include <dirent.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "heron.h"
#include "kestrel.h"
#include "support/alloc_fail.h"
#include "support/handshake.h"
#include "support/root.h"

namespace {

// Every attempt past this many allocations would mean the sweep never ends.
constexpr long kMaxAttempts = 3000;

char kStale[] = "stale";  // marks record fields cfg_load must overwrite

// Declared ahead because the two types need each other: the table row holds function pointers that
// take the fixture, and the fixture derives from an interface parameterised on the row.
class NothrowTest;

// One row of the sweep. For each attempt the driver runs setup, call and observe in that order on
// the same fixture object, and only call runs while allocations are being refused. The members are
// plain function pointers, so the lambdas in the table cannot capture; whatever one step hands to
// the next travels through the fixture's fields.
struct nothrow_case {
    const char *name;
    // Must restore whatever call changes, since the same directory tree serves the whole sweep. If
    // profile_set did not start again from alt1, the alt2 left by an earlier attempt would pass
    // for success.
    void (*setup)(NothrowTest &);                      // before every attempt
    // An allocation made by the test itself in here would be counted and refused like one of the
    // library's, so results are parked in fixture fields and turned into strings later, by
    // observe.
    long long (*call)(NothrowTest &);                  // armed: library calls only
    std::string (*observe)(NothrowTest &, long long);  // result and effects
    // Empty means that no fixed text is checked; the outcome of the first, unrefused run then
    // serves as the reference for the sweep.
    std::string normal;                                // without a refused allocation
    // Compared as whole strings. The normal outcome must not be listed here, or the test stops
    // before the sweep.
    std::vector<std::string> failures;                 // the documented failure outcomes
    // When false the sweep demands the opposite: not one allocation may be refused.
    bool allocates;                                    // some attempt must be refused
};

// The using declarations make these helpers public, because the table's lambdas and the free
// functions below are not members of the fixture. The fields further down are scratch space for
// one attempt, and observe releases what call obtained, so the next attempt starts without leaks
// or dangling pointers.
class NothrowTest : public kt::RootTest, public ::testing::WithParamInterface<nothrow_case> {
  public:
    using RootTest::log_path;
    using RootTest::module;
    using RootTest::module_text;
    using RootTest::p;
    using RootTest::root;
    using RootTest::runs;
    using RootTest::script;
    using RootTest::service;

    // Hidden files left in a directory (temporary files of a replace).
    std::string leftovers(const std::string &fixed) {
        // Stays empty when nothing is left over, so it can be appended to an outcome without
        // changing it. A forgotten temporary file makes the outcome differ from the listed texts
        // and fails the attempt. A directory that cannot be opened also gives an empty result.
        std::string out;
        if (DIR *d = opendir(p(fixed).c_str())) {
            while (dirent *e = readdir(d)) {
                std::string n = e->d_name;
                if (n[0] == '.' && n != "." && n != "..") out += " leftover " + n;
            }
            closedir(d);
        }
        return out;
    }

    // Opened by setup or by call, closed and set back to null by observe.
    FILE *stream = nullptr;
    char buf[64] = {};
    char *text = nullptr;
    // Result of cfg_get_net6; observe releases it with free().
    unsigned char *addr = nullptr;
    unsigned char addr6[16] = {};
    uint32_t prefix = 0;
    // Holds errno for the lock case and the script's exit code for the wifi case.
    int code = 0;
    cfg_gre gre{};
    cfg_ntp ntp{};
    std::string prog, other, bk;
    std::unique_ptr<kt::EndWatch> end_watch;
};

// The stream has to be closed before the file is read, because text may still sit in the stdio
// buffer and the file would look empty.
std::string stream_text(NothrowTest &t) {
    fclose(t.stream);
    t.stream = nullptr;
    return kt::read_file(t.p("/out"));
}

// Used as a setup, so opening the file is not part of the sweep; only the allocations of the put
// function are counted. The put cases expect an empty file on failure, which rules out
// half-written lines.
void open_out(NothrowTest &t) { t.stream = cfg_open_file(t.p("/out").c_str(), "w+"); }

// The stream is opened here rather than in call, so the getter cases measure the lookup alone and
// not the opening of the file.
void open_values(NothrowTest &t) {
    t.module("settings.x",
             "X_LONG_KEY_NAME=a value that is long\nX_NET=192.168.10.1/24\n"
             "X_NET6=2001:db8::1/64\n");
    t.stream = cfg_open_file(t.p("/etc/settings.x").c_str(), "r");
}

// Takes the finished text and hands it back, so an observe function can close the stream and
// return its outcome in one statement.
std::string close_values(NothrowTest &t, const std::string &out) {
    cfg_close(t.stream);
    t.stream = nullptr;
    return out;
}

// Keeps a missing address ("NULL") apart from one that cannot be formatted ("?").
std::string ip6_text(const unsigned char *a) {
    if (!a) return "NULL";
    char s[INET6_ADDRSTRLEN];
    return inet_ntop(AF_INET6, a, s, sizeof s) ? s : "?";
}

// For calls whose return value is the whole outcome.
std::string result(NothrowTest &, long long r) { return std::to_string(r); }

// Whether a program started in the background logged its run, once every
// process it started has ended (see kt::EndWatch).
std::string started(NothrowTest &t) {
    t.end_watch->wait_ended();
    // Dropped here because the next setup makes a new watch for the next start.
    t.end_watch.reset();
    return t.runs().empty() ? "not run" : "ran";
}

// Fills the first instance and, with psk[3], the last one, so the whole group is walked. The texts
// are string literals, so a record built here must not be passed to anything that frees its
// fields.
void gre_record(NothrowTest &t) {
    t.gre = cfg_gre{};
    t.gre.enabled[0] = 1;
    t.gre.description[0] = const_cast<char *>("tunnel to the head office");
    t.gre.remote_ipaddr[0] = 0x0A000001;
    t.gre.psk[3] = const_cast<char *>("a shared secret");
}

// These two strings must be defined above kCases. The table's initialiser copies them into its
// expected outcomes, and dynamic initialisation within one source file runs from top to bottom.
const std::string kOldEth = "ETH_IPADDR=10.0.0.1\nETH_DESC=\"lan port\"\n";
const std::string kNewEth = "ETH_IPADDR=10.0.0.9\nETH_DESC=wan\n";

const nothrow_case kCases[] = {
    // ---- store ----------------------------------------------------------
    {"profile_get",
     [](NothrowTest &t) { kt::write_file(t.p("/etc/settings"), "PROFILE=alt1\n"); },
     [](NothrowTest &t) -> long long {
         // Copies into a fixed buffer because a std::string might allocate while refusals are
         // armed. At most 63 characters are written, so the last byte stays zero, and strncpy pads
         // with zeros, so a shorter result wipes the text of the attempt before.
         strncpy(t.buf, profile_get(), sizeof t.buf - 1);
         return 0;
     },
     [](NothrowTest &t, long long) { return std::string(t.buf); },
     "alt1",
     {""},
     true},
    {"profile_set",
     [](NothrowTest &t) { kt::write_file(t.p("/etc/settings"), "PROFILE=alt1\n"); },
     [](NothrowTest &) -> long long {
         profile_set("alt2");
         return 0;
     },
     [](NothrowTest &t, long long) {
         // Adding the leftovers checks two things at once: the file holds either the old or the
         // new profile, and no temporary file remains.
         return kt::read_file(t.p("/etc/settings")) + t.leftovers("/etc");
     },
     "PROFILE=alt2\n",
     {"PROFILE=alt1\n"},
     true},
    {"cfg_open",
     [](NothrowTest &t) { t.module("settings.gre", "GRE_DESCRIPTION=one\n"); },
     [](NothrowTest &t) -> long long {
         t.stream = cfg_open("settings.gre", nullptr, "r");
         return t.stream != nullptr;
     },
     [](NothrowTest &t, long long r) {
         cfg_close(t.stream);
         t.stream = nullptr;
         return std::string(r ? "open" : "NULL");
     },
     "open",
     {"NULL"},
     true},
    {"cfg_open_profile",
     [](NothrowTest &t) { kt::write_file(t.p("/etc/alt1/settings.gre"), "GRE_DESCRIPTION=one\n"); },
     [](NothrowTest &t) -> long long {
         // The file is written under alt1 and the profile is named in the call, so this covers the
         // path built from an explicit profile, while the case above passes nullptr.
         t.stream = cfg_open("settings.gre", "alt1", "r");
         return t.stream != nullptr;
     },
     [](NothrowTest &t, long long r) {
         cfg_close(t.stream);
         t.stream = nullptr;
         return std::string(r ? "open" : "NULL");
     },
     "open",
     {"NULL"},
     true},
    {"cfg_load",
     [](NothrowTest &t) {
         // The first instance has no number in its key and the fourth has a 4, so GRE4_PSK must
         // arrive in psk[3].
         t.module("settings.gre",
                  "GRE_DESCRIPTION=one\nGRE_REMOTE_IPADDR=10.0.0.1\nGRE4_PSK=secret\n");
         // Points all eight text fields at one static array, so a field the load skipped can be
         // recognised by its address.
         for (int i = 0; i < 4; i++) t.gre.description[i] = t.gre.psk[i] = kStale;
     },
     [](NothrowTest &t) -> long long {
         cfg_load("settings.gre", CFG_GRE_TABLE, &t.gre);
         return 0;
     },
     [](NothrowTest &t, long long) {
         // Every text field is written, so the caller can release them all.
         std::string out;
         // Compares addresses, not text: a loaded value that happened to read "stale" would still
         // count as written.
         for (char *s : t.gre.description)
             if (s == kStale) out = "stale field ";
         for (char *s : t.gre.psk)
             if (s == kStale) out = "stale field ";
         // The fields may be freed only when none of them still points at kStale, which is a
         // static array and not heap memory.
         if (out.empty()) {
             auto txt = [](const char *s) { return std::string(s ? s : "NULL"); };
             out = txt(t.gre.description[0]) + "|" + std::to_string(t.gre.remote_ipaddr[0]) + "|" +
                   txt(t.gre.psk[3]);
             for (int i = 0; i < 4; i++) {
                 free(t.gre.description[i]);
                 free(t.gre.psk[i]);
             }
         }
         // Clears the pointers that were just freed, so nothing can reach them through the
         // fixture.
         t.gre = cfg_gre{};
         return out;
     },
     // Without memory to compose the path, the module reads as absent.
     "one|167772161|secret",
     {"|0|"},
     true},
    {"cfg_save",
     [](NothrowTest &t) {
         // The old content is a line that the table would not write, so a failed save that had
         // touched the file would show.
         t.module("settings.gre", "OLD=1\n");
         gre_record(t);
     },
     [](NothrowTest &t) -> long long { return cfg_save("settings.gre", CFG_GRE_TABLE, &t.gre); },
     [](NothrowTest &t, long long r) {
         // Return value, file content and leftovers in one string: a save that reports 0 but has
         // changed the file, or reports success without writing, matches no accepted outcome.
         return std::to_string(r) + "|" + t.module_text("settings.gre") + t.leftovers("/etc");
     },
     "",
     {"0|OLD=1\n"},
     true},
    {"cfg_load_checked",
     [](NothrowTest &t) {
         t.module("settings.gre", "GRE_DESCRIPTION=one\nGRE4_PSK=secret\n");
         for (int i = 0; i < 4; i++) t.gre.description[i] = t.gre.psk[i] = kStale;
     },
     [](NothrowTest &t) -> long long {
         return cfg_load_checked("settings.gre", CFG_GRE_TABLE, &t.gre);
     },
     [](NothrowTest &t, long long r) {
         // Filled whole, or (failed) not touched at all.
         int stale = 0;
         // Two text fields in each of four instances: 0 means that all were filled, 8 that none
         // was touched. A number in between is a half-filled record and matches no listed outcome.
         for (int i = 0; i < 4; i++)
             stale += (t.gre.description[i] == kStale) + (t.gre.psk[i] == kStale);
         std::string out = std::to_string(r) + "|" + std::to_string(stale);
         // Field values are added only after success, so a failure reads "-1|8" and kStale is
         // never printed as if it were loaded data.
         if (r == CFG_LOAD_OK)
             out += std::string("|") + (t.gre.description[0] ? t.gre.description[0] : "NULL") +
                    "|" + (t.gre.psk[3] ? t.gre.psk[3] : "NULL");
         // With a stale field left, releasing the record would hand a static array to the release
         // function.
         if (stale == 0) cfg_record_free(CFG_GRE_TABLE, &t.gre, sizeof t.gre);
         t.gre = cfg_gre{};
         return out;
     },
     "1|0|one|secret",
     {"-1|8"},
     true},
    {"cfg_save_text",
     gre_record,
     [](NothrowTest &t) -> long long {
         t.text = cfg_save_text(CFG_GRE_TABLE, &t.gre);
         return 0;
     },
     [](NothrowTest &t, long long) {
         // The length is enough to notice a text that was cut short, and the reference comes from
         // the unrefused run, so the full text need not be spelled out here.
         std::string out = t.text ? std::to_string(strlen(t.text)) : "NULL";
         free(t.text);
         t.text = nullptr;
         return out;
     },
     "",
     {"NULL"},
     true},
    {"cfg_lock_module",
     [](NothrowTest &) {},
     [](NothrowTest &t) -> long long {
         cfg_lock *l = cfg_lock_module("settings.gre", 0);
         // errno is saved at once, before cfg_unlock has a chance to change it.
         t.code = l ? 0 : errno;
         cfg_unlock(l);
         return l != nullptr;
     },
     [](NothrowTest &t, long long r) {
         // Whatever happened, this process holds nothing afterwards.
         cfg_lock *all = cfg_lock_config(0);
         // A module lock that leaked from the call shows up as "still held", because the lock on
         // the whole configuration is then refused.
         std::string out = (r ? "locked" : std::string("failed ") + strerror(t.code)) +
                           (all ? "|free" : "|still held");
         cfg_unlock(all);
         return out;
     },
     "locked|free",
     {"failed Cannot allocate memory|free"},
     true},
    {"cfg_get_str",
     open_values,
     [](NothrowTest &t) -> long long {
         // This case has allocates set to false: the sweep must end at n = 1 with nothing refused.
         // The value is released with free().
         t.text = cfg_get_str(t.stream, "X_LONG_KEY_NAME");
         return 0;
     },
     [](NothrowTest &t, long long) {
         std::string out = t.text ? t.text : "NULL";
         free(t.text);
         t.text = nullptr;
         return close_values(t, out);
     },
     "a value that is long",
     {"NULL"},
     false},
    {"cfg_get_net",
     open_values,
     [](NothrowTest &t) -> long long { return cfg_get_net(t.stream, "X_NET", &t.prefix); },
     [](NothrowTest &t, long long r) {
         return close_values(t, std::to_string(r) + "/" + std::to_string(t.prefix));
     },
     "3232238081/24",
     {},
     false},
    {"cfg_get_net6",
     open_values,
     [](NothrowTest &t) -> long long {
         t.addr = cfg_get_net6(t.stream, "X_NET6", &t.prefix);
         return 0;
     },
     [](NothrowTest &t, long long) {
         std::string out = ip6_text(t.addr) + "/" + std::to_string(t.prefix);
         free(t.addr);
         t.addr = nullptr;
         return close_values(t, out);
     },
     "2001:db8::1/64",
     {"NULL/128"},
     false},
    {"cfg_put_str",
     open_out,
     [](NothrowTest &t) -> long long {
         cfg_put_str(t.stream, "PUT_A_LONG_KEY", "value with spaces");
         return 0;
     },
     [](NothrowTest &t, long long) { return stream_text(t); },
     "PUT_A_LONG_KEY=\"value with spaces\"\n",
     {""},
     true},
    {"cfg_put_ip",
     open_out,
     [](NothrowTest &t) -> long long {
         // 0xC0A80001 splits into C0, A8, 00 and 01, which is 192.168.0.1.
         cfg_put_ip(t.stream, "PUT_ADDRESS_KEY", 0xC0A80001);
         return 0;
     },
     [](NothrowTest &t, long long) { return stream_text(t); },
     "PUT_ADDRESS_KEY=192.168.0.1\n",
     {""},
     true},
    {"cfg_put_net6",
     [](NothrowTest &t) {
         open_out(t);
         inet_pton(AF_INET6, "2001:db8::1", t.addr6);
     },
     [](NothrowTest &t) -> long long {
         // The host part is dropped on writing: 2001:db8::1 with prefix 64 comes out as
         // 2001:db8::/64.
         cfg_put_net6(t.stream, "PUT_NETWORK6_KEY", t.addr6, 64);
         return 0;
     },
     [](NothrowTest &t, long long) { return stream_text(t); },
     "PUT_NETWORK6_KEY=2001:db8::/64\n",
     {""},
     true},
    {"cfg_root_set",
     [](NothrowTest &t) {
         // Too long for the inline buffer of a std::string, so keeping a copy of it needs the
         // heap. The interface eth9 is created only below this new directory, which lets observe
         // find out which directory heron uses.
         t.other = t.root() + "/another/root/directory";
         kt::mkdirs(t.other + "/sys/class/net/eth9");
     },
     [](NothrowTest &t) -> long long {
         cfg_root_set(t.other.c_str());
         return 0;
     },
     [](NothrowTest &t, long long) {
         std::string now = cfg_root_get();
         // The two libraries are probed separately: cfg_root_get shows kestrel's directory, and
         // finding eth9 shows heron's. "old|heron new" is not accepted.
         std::string out = now == t.other ? "new" : now == t.root() ? "old" : "other " + now;
         out += iface_exists("eth9") ? "|heron new" : "|heron old";
         // Goes back to the fixture's own directory only after both probes, so the next attempt
         // starts from the old state.
         cfg_root_set(t.root().c_str());
         return out;
     },
     // heron_root_set() reports nothing: when it alone runs out of memory,
     // heron keeps the old directory.
     "new|heron new",
     {"old|heron old", "new|heron old"},
     true},
    // ---- a hook of each module unit ----------------------------------------
    {"cfg_vlan_on_change",
     [](NothrowTest &t) { t.service("vlan1"); },
     [](NothrowTest &) -> long long { return cfg_vlan_on_change(0); },
     result,
     "1",
     {"0"},
     true},
    {"cfg_fw_on_change",
     [](NothrowTest &t) { t.service("fw"); },
     [](NothrowTest &) -> long long { return cfg_fw_on_change(); },
     result,
     "1",
     {"0"},
     true},
    {"cfg_ipsec_pre_change",
     [](NothrowTest &t) { t.service("ipsec2"); },
     [](NothrowTest &) -> long long { return cfg_ipsec_pre_change(1); },
     result,
     "1",
     {"0"},
     true},
    {"cfg_ppp_on_change",
     [](NothrowTest &t) {
         t.service("backrt");
         t.service("ppp");
     },
     [](NothrowTest &) -> long long { return cfg_ppp_on_change(); },
     result,
     "1",
     {"0"},
     true},
    {"cfg_backrt_on_change",
     [](NothrowTest &t) { t.service("backrt"); },
     [](NothrowTest &) -> long long { return cfg_backrt_on_change(); },
     result,
     "1",
     {"0"},
     true},
    {"cfg_ntp_on_change",
     [](NothrowTest &t) {
         t.script("/bin/cp", 0);
         t.service("ntp");
         t.ntp = cfg_ntp{};
         t.ntp.timezone = const_cast<char *>("-01");
     },
     [](NothrowTest &t) -> long long { return cfg_ntp_on_change(&t.ntp); },
     result,
     "1",
     {"0"},
     true},
    {"cfg_port_on_change",
     [](NothrowTest &t) { t.service("port1"); },
     [](NothrowTest &) -> long long { return cfg_port_on_change(1); },
     result,
     "1",
     {"0"},
     true},
    {"cfg_sms_on_change",
     [](NothrowTest &t) {
         t.service("mwan1");
         t.service("sms");
     },
     [](NothrowTest &) -> long long { return cfg_sms_on_change(); },
     result,
     "1",
     {"0"},
     true},
    {"cfg_gre_on_change",
     [](NothrowTest &t) { t.service("gre1"); },
     [](NothrowTest &) -> long long { return cfg_gre_on_change(0); },
     result,
     "1",
     {"0"},
     true},
    {"cfg_l2tp_on_change",
     [](NothrowTest &t) { t.service("l2tp"); },
     [](NothrowTest &) -> long long { return cfg_l2tp_on_change(); },
     result,
     "1",
     {"0"},
     true},
    {"cfg_wifi_sta_on_change",
     [](NothrowTest &t) {
         t.service("backrt");
         t.service("wifi1");
         // An exit code lies between 0 and 255, so -7 can only survive if the hook never wrote the
         // variable. That separates "0|-7" from "0|127".
         t.code = -7;
     },
     [](NothrowTest &t) -> long long { return cfg_wifi_sta_on_change(&t.code, 0); },
     [](NothrowTest &t, long long r) { return std::to_string(r) + "|" + std::to_string(t.code); },
     // A radio script that cannot be started reports exit code 127, as the
     // shell does for a missing program.
     "1|0",
     {"0|-7", "0|127"},
     true},
    // ---- restore -------------------------------------------------------------
    {"config_restore",
     [](NothrowTest &t) {
         t.module("settings.x", "X_A=0\nX_LONGER_KEY=old value\n");
         t.bk = t.p("/backup.txt");
         kt::write_file(t.bk, "X_A=1\nX_LONGER_KEY=\"new value\"\n");
     },
     [](NothrowTest &t) -> long long {
         return config_restore("settings.x", nullptr, t.bk.c_str(), 0);
     },
     [](NothrowTest &t, long long r) {
         // The restore is all or nothing: 2 with both keys replaced, or 0 with both old values.
         // One new value beside one old value matches neither outcome.
         return std::to_string(r) + "|" + t.module_text("settings.x") + t.leftovers("/etc");
     },
     "2|X_A=1\nX_LONGER_KEY=\"new value\"\n",
     {"0|X_A=0\nX_LONGER_KEY=old value\n"},
     true},
    {"complete_restore",
     [](NothrowTest &t) {
         t.module("settings.eth", kOldEth);
         t.bk = t.p("/backup.txt");
         kt::write_file(t.bk, kNewEth);
     },
     [](NothrowTest &t) -> long long { return complete_restore(t.bk.c_str(), nullptr, 0); },
     [](NothrowTest &t, long long r) {
         // Unlike in the case above, a failure may leave either the old or the new text, but never
         // a mixture of the two and never a leftover file.
         return std::to_string(r) + "|" + t.module_text("settings.eth") + t.leftovers("/etc");
     },
     // A failure after the merge of the file has changed it still reports -1.
     "2|" + kNewEth,
     {"-1|" + kOldEth, "-1|" + kNewEth},
     true},
    // ---- heron -----------------------------------------------------------------
    {"process_exec",
     [](NothrowTest &t) {
         t.script("/bin/tool", 0);
         t.prog = t.p("/bin/tool");
         // The log is the only sign that the program ran. If the line from the unrefused first run
         // stayed, a later attempt that started nothing would read as "ran".
         unlink(t.log_path().c_str());
     },
     [](NothrowTest &t) -> long long {
         return process_exec(t.prog.c_str(), "one", "two", static_cast<char *>(nullptr));
     },
     [](NothrowTest &t, long long r) {
         // Any non-zero status counts the same, but it is paired with the log, so reporting
         // failure although the program ran, or success although it did not, fails the attempt.
         return std::string(r == 0 ? "0" : "non-zero") + (t.runs().empty() ? "|not run" : "|ran");
     },
     "0|ran",
     {"non-zero|not run"},
     true},
    {"process_start",
     [](NothrowTest &t) {
         t.script("/bin/tool", 0);
         t.prog = t.p("/bin/tool");
         unlink(t.log_path().c_str());
         // Created before the program is started, so that the watch is already in place when the
         // process appears.
         t.end_watch = std::make_unique<kt::EndWatch>();
     },
     [](NothrowTest &t) -> long long {
         // Returns nothing, so the outcome has to come entirely from the log, read in started().
         process_start(t.prog.c_str(), "one", static_cast<char *>(nullptr));
         return 0;
     },
     [](NothrowTest &t, long long) { return started(t); },
     "ran",
     {"not run"},
     true},
    {"iface_exists",
     [](NothrowTest &t) { kt::mkdirs(t.p("/sys/class/net/eth0")); },
     [](NothrowTest &) -> long long { return iface_exists("eth0"); },
     result,
     "1",
     {"0"},
     true},
    {"heron_root_set",
     [](NothrowTest &t) {
         t.other = t.root() + "/another/root/directory";
         kt::mkdirs(t.other + "/sys/class/net/eth9");
     },
     [](NothrowTest &t) -> long long {
         heron_root_set(t.other.c_str());
         return 0;
     },
     [](NothrowTest &t, long long) {
         std::string out = iface_exists("eth9") ? "new" : "old";
         // Must follow the probe for eth9; the next attempt again expects the old directory.
         heron_root_set(t.root().c_str());
         return out;
     },
     "new",
     {"old"},
     true},
};

bool contains(const std::vector<std::string> &v, const std::string &s) {
    for (const std::string &x : v)
        if (x == s) return true;
    return false;
}

// Runs the case once with allocation n refused (0: none). Returns the
// outcome and whether a refusal happened; an escaping exception fails.
std::string attempt(NothrowTest &t, const nothrow_case &c, long n, bool every_later, bool &fired) {
    // Runs before refusals are armed, so the test's own preparation neither fails nor counts
    // towards n.
    c.setup(t);
    long long r = 0;
    fired = false;
    if (n == 0) {
        r = c.call(t);
    } else {
        // The injector lives only inside this block, so fired must be read before it is destroyed.
        // If an exception escapes, unwinding removes the injector, fired stays false, and the
        // caller's loop ends after this attempt.
        EXPECT_NO_THROW({
            kt::fail_allocations inject(n, every_later);
            r = c.call(t);
            fired = inject.fired();
        }) << "allocation "
           << n;
    }
    // Refusals are over by now, so observe can build strings and call the library freely.
    return c.observe(t, r);
}

// Takes the unrefused outcome as the reference, then refuses allocation 1, 2, 3 and so on until an
// attempt finishes without a refusal. For a call that makes three allocations, attempts 1 to 3 are
// refused and attempt 4 must give the normal outcome, leaving refused at 3.
TEST_P(NothrowTest, RefusedAllocationGivesNormalOrFailureResult) {
    const nothrow_case &c = GetParam();
    bool fired = false;
    std::string normal = attempt(*this, c, 0, true, fired);
    if (!c.normal.empty()) {
        EXPECT_EQ(normal, c.normal);
    }
    // If the normal outcome were also listed as a failure, the comparisons below would accept a
    // failure as success.
    ASSERT_FALSE(contains(c.failures, normal)) << "the case cannot tell failure from success";

    // Refusing everything after n shows that error handling itself needs no memory. Refusing just
    // one lets the call go on with memory again, which reaches states that are only partly done.
    for (bool every_later : {true, false}) {
        SCOPED_TRACE(every_later ? "every later allocation refused too"
                                 : "only one allocation refused");
        long refused = 0;
        long n = 1;
        for (; n <= kMaxAttempts; n++) {
            std::string out = attempt(*this, c, n, every_later, fired);
            if (!fired) {
                // The call needed fewer than n allocations: it ran as normal.
                EXPECT_EQ(out, normal) << "allocation " << n;
                break;
            }
            refused++;
            EXPECT_TRUE(out == normal || contains(c.failures, out))
                << "allocation " << n << " refused gave: " << out;
            // One report is enough, as later attempts would mostly repeat it. The flag belongs to
            // the whole test, so the second mode also stops early once the first has failed.
            if (HasFailure()) break;
        }
        // Without a break the loop leaves n at 3001, one above the limit, so this fails only when
        // the attempts ran out.
        EXPECT_LE(n, kMaxAttempts) << "the call never completed";
        if (c.allocates) {
            EXPECT_GT(refused, 0) << "no allocation was refused: the case tests nothing";
        } else {
            // A refusal here means that a call listed as free of operator new has begun to use it;
            // the row then needs allocates set to true and its failure outcomes checked.
            EXPECT_EQ(refused, 0) << "the call now allocates with operator new";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(CInterface, NothrowTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<nothrow_case> &info) {
                             // Becomes part of the test's name, so GoogleTest needs it to be
                             // unique and made of letters, digits and underscores only.
                             return std::string(info.param.name);
                         });

}  // namespace
