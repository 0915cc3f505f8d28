// Management access and system service modules: saved files, round trips,
// field placement, choice lists, catalogue entries and hooks, including the
// time-zone copy of the ntp hook.
#include "kestrel/services.h"

#include <unistd.h>

#include "kestrel/firewall.h"
#include "support/golden.h"
#include "support/module_checks.h"

namespace {

using FieldCase = kt::LineCase;
using ModuleCase = kt::Module;

// The lines of a file saved from nothing are the module's listing
// (tests/golden/<name>.txt).
const ModuleCase kModules[] = {
    {"settings.http", CFG_HTTP_TABLE, sizeof(cfg_http), 5,
     kt::golden_lines("http", kt::kFromNothing)},
    {"settings.ssh", CFG_SSH_TABLE, sizeof(cfg_ssh), 4, kt::golden_lines("ssh", kt::kFromNothing)},
    {"settings.telnet", CFG_TELNET_TABLE, sizeof(cfg_telnet), 2,
     kt::golden_lines("telnet", kt::kFromNothing)},
    {"settings.ftp", CFG_FTP_TABLE, sizeof(cfg_ftp), 3, kt::golden_lines("ftp", kt::kFromNothing)},
    {"settings.snmp", CFG_SNMP_TABLE, sizeof(cfg_snmp), 27,
     kt::golden_lines("snmp", kt::kFromNothing)},
    {"settings.pam", CFG_PAM_TABLE, sizeof(cfg_pam), 31, kt::golden_lines("pam", kt::kFromNothing)},
    {"settings.syslog", CFG_SYSLOG_TABLE, sizeof(cfg_syslog), 6,
     kt::golden_lines("syslog", kt::kFromNothing)},
    {"settings.ntp", CFG_NTP_TABLE, sizeof(cfg_ntp), 6, kt::golden_lines("ntp", kt::kFromNothing)},
};

// Each test of this suite runs once per row of kModules, so three tests over eight modules give 24
// cases. Adding a row is enough to put another module through all three.
class ServiceModule : public kt::ParamRootTest<kt::Module> {};

TEST_P(ServiceModule, SavedFromNothing) { kt::expect_saved_from_nothing(GetParam()); }
// Distinct values matter here: if two keys shared a field, the later one would overwrite the
// earlier on load and the saved text would differ. Equal values would hide that.
TEST_P(ServiceModule, DistinctValuesRoundTrip) { kt::expect_round_trip(GetParam()); }
TEST_P(ServiceModule, BytesOutsideRowsUntouched) { kt::expect_keyless(GetParam(), 0); }

INSTANTIATE_TEST_SUITE_P(Modules, ServiceModule, ::testing::ValuesIn(kModules), kt::CaseName());

// Gives the lambdas of kFields a typed view of the record that the checker hands over as a bare
// pointer. The cast checks nothing, so the type named in a lambda has to be the one whose table
// and sizeof stand in the same row; another type would read the wrong bytes.
template <class R>
R &as(void *r) {
    return *static_cast<R *>(r);
}

// Lines land in the field the record names for them, and a save puts them
// back at their line; PAM_DEBUG is the record's last field but the 29th
// line, and the "_RO" keys precede their counterparts.
const FieldCase kFields[] = {
    {"settings.http", CFG_HTTP_TABLE, sizeof(cfg_http), "HTTP_TLS_MIN_PROTO=TLSv1_2",
     offsetof(cfg_http, tls_min_proto), 2,
     [](void *r) { EXPECT_STREQ(as<cfg_http>(r).tls_min_proto, "TLSv1_2"); }},
    {"settings.ssh", CFG_SSH_TABLE, sizeof(cfg_ssh), "SSH_PORT=2222", offsetof(cfg_ssh, port), 1,
     [](void *r) { EXPECT_EQ(as<cfg_ssh>(r).port, 2222u); }},
    {"settings.telnet", CFG_TELNET_TABLE, sizeof(cfg_telnet), "TELNET_MAX_SESSIONS=4",
     offsetof(cfg_telnet, max_sessions), 1,
     [](void *r) { EXPECT_EQ(as<cfg_telnet>(r).max_sessions, 4u); }},
    {"settings.ftp", CFG_FTP_TABLE, sizeof(cfg_ftp), "FTP_SESSION_TIMEOUT=300",
     offsetof(cfg_ftp, session_timeout), 2,
     [](void *r) { EXPECT_EQ(as<cfg_ftp>(r).session_timeout, 300u); }},
    {"settings.snmp", CFG_SNMP_TABLE, sizeof(cfg_snmp), "SNMP_COMMUNITY_RO=public",
     offsetof(cfg_snmp, community_ro), 6,
     [](void *r) { EXPECT_STREQ(as<cfg_snmp>(r).community_ro, "public"); }},
    {"settings.snmp", CFG_SNMP_TABLE, sizeof(cfg_snmp), "SNMP_AUTH_RO=SHA1",
     offsetof(cfg_snmp, auth_ro), 10,
     [](void *r) { EXPECT_STREQ(as<cfg_snmp>(r).auth_ro, "SHA1"); }},
    {"settings.snmp", CFG_SNMP_TABLE, sizeof(cfg_snmp), "SNMP_PRIV=AES", offsetof(cfg_snmp, priv),
     17, [](void *r) { EXPECT_STREQ(as<cfg_snmp>(r).priv, "AES"); }},
    {"settings.snmp", CFG_SNMP_TABLE, sizeof(cfg_snmp), "SNMP_MBUS_PARITY=E",
     offsetof(cfg_snmp, mbus_parity), 22,
     [](void *r) { EXPECT_STREQ(as<cfg_snmp>(r).mbus_parity, "E"); }},
    {"settings.pam", CFG_PAM_TABLE, sizeof(cfg_pam), "PAM_RADIUS2_TIMEOUT=5",
     offsetof(cfg_pam, radius_timeout[1]), 10,
     [](void *r) { EXPECT_EQ(as<cfg_pam>(r).radius_timeout[1], 5u); }},
    {"settings.pam", CFG_PAM_TABLE, sizeof(cfg_pam), "PAM_TACPLUS_TIMEOUT=7",
     offsetof(cfg_pam, tacplus_timeout), 12,
     [](void *r) { EXPECT_EQ(as<cfg_pam>(r).tacplus_timeout, 7u); }},
    {"settings.pam", CFG_PAM_TABLE, sizeof(cfg_pam), "PAM_TACPLUS2_SECRET=s3cret",
     offsetof(cfg_pam, tacplus_secret[1]), 20,
     [](void *r) { EXPECT_STREQ(as<cfg_pam>(r).tacplus_secret[1], "s3cret"); }},
    {"settings.pam", CFG_PAM_TABLE, sizeof(cfg_pam), "PAM_DEBUG=1", offsetof(cfg_pam, debug), 28,
     [](void *r) { EXPECT_EQ(as<cfg_pam>(r).debug, 1u); }},
    {"settings.pam", CFG_PAM_TABLE, sizeof(cfg_pam), "PAM_PW_EXPIRATION=90",
     offsetof(cfg_pam, pw_expiration), 30,
     [](void *r) { EXPECT_EQ(as<cfg_pam>(r).pw_expiration, 90u); }},
    {"settings.syslog", CFG_SYSLOG_TABLE, sizeof(cfg_syslog), "SYSLOG_LOG_PERSISTENT=1",
     offsetof(cfg_syslog, log_persistent), 1,
     [](void *r) { EXPECT_EQ(as<cfg_syslog>(r).log_persistent, 1u); }},
    {"settings.ntp", CFG_NTP_TABLE, sizeof(cfg_ntp), "NTP_TIMEZONE=-05.5",
     offsetof(cfg_ntp, timezone), 4,
     [](void *r) { EXPECT_STREQ(as<cfg_ntp>(r).timezone, "-05.5"); }},
    {"settings.ntp", CFG_NTP_TABLE, sizeof(cfg_ntp), "NTP_DAYLIGHT=1", offsetof(cfg_ntp, daylight),
     5, [](void *r) { EXPECT_EQ(as<cfg_ntp>(r).daylight, 1u); }},
};

// Runs once per row of kFields. The number after the offset is the line's position counted from
// zero: PAM_DEBUG has 28 as the 29th line, and PAM_PW_EXPIRATION has 30 as the last of pam's 31.
// Inserting a key into a table therefore shifts the number of each row behind it.
class ServiceField : public kt::ParamRootTest<kt::LineCase> {};

// The offset and the lambda name the same field in two ways, once by position and once by type.
// Numbers in key names count from one while the arrays count from zero, so PAM_RADIUS2_TIMEOUT
// belongs in radius_timeout[1].
TEST_P(ServiceField, LandsInNamedField) { kt::expect_one_line(GetParam()); }

INSTANTIATE_TEST_SUITE_P(Lines, ServiceField, ::testing::ValuesIn(kFields), kt::CaseName());

// Compares each choice list with the rows written out here, as pairs of the label and the stored
// value. The two often differ: "TLS 1.0" is stored as an empty text and the parity "none" as "N",
// so swapping or tidying one side changes what saved files mean.
TEST(ServiceChoices, ListsHoldTheirRows) {
    // The flag says whether a list holds numbers; expected values are written as text either way.
    // In CFG_NTP_TIMEZONE the stored sign is the reverse of the label's, as in POSIX zone names,
    // and half hours become a decimal: "GMT+05:30" is stored as "-05.5" and "GMT-03:30" as
    // "+03.5". Plain GMT is stored as an empty text.
    const kt::ChoiceList cases[] = {
        {"CFG_HTTP_TLS_MIN_PROTO",
         CFG_HTTP_TLS_MIN_PROTO,
         false,
         {{"TLS 1.0", ""}, {"TLS 1.1", "TLSv1_1"}, {"TLS 1.2", "TLSv1_2"}, {"TLS 1.3", "TLSv1_3"}}},
        {"CFG_SSH_KEY_TYPE",
         CFG_SSH_KEY_TYPE,
         false,
         {{"RSA-1024", "RSA-1024"},
          {"RSA-2048", "RSA-2048"},
          {"RSA-3072", "RSA-3072"},
          {"Ed25519", "Ed25519"}}},
        {"CFG_SNMP_AUTHENTICATION",
         CFG_SNMP_AUTHENTICATION,
         false,
         {{"none", "none"}, {"MD5", "MD5"}, {"SHA1", "SHA1"}}},
        {"CFG_SNMP_PRIVACY",
         CFG_SNMP_PRIVACY,
         false,
         {{"none", "none"}, {"DES", "DES"}, {"AES", "AES"}}},
        {"CFG_SNMP_MBUS_BAUDRATE",
         CFG_SNMP_MBUS_BAUDRATE,
         true,
         {{"300", "300"},
          {"600", "600"},
          {"1200", "1200"},
          {"2400", "2400"},
          {"4800", "4800"},
          {"9600", "9600"}}},
        {"CFG_SNMP_MBUS_PARITY",
         CFG_SNMP_MBUS_PARITY,
         false,
         {{"none", "N"}, {"even", "E"}, {"odd", "O"}}},
        {"CFG_SNMP_MBUS_STOPBITS", CFG_SNMP_MBUS_STOPBITS, true, {{"1", "1"}, {"2", "2"}}},
        {"CFG_PAM_MODE",
         CFG_PAM_MODE,
         true,
         {{"local user database", "0"},
          {"RADIUS with fallback", "1"},
          {"RADIUS only", "2"},
          {"TACACS+ with fallback", "3"},
          {"TACACS+ only", "4"}}},
        {"CFG_PAM_TACPLUS_LOGIN",
         CFG_PAM_TACPLUS_LOGIN,
         false,
         {{"ASCII", "login"}, {"PAP", "pap"}, {"CHAP", "chap"}}},
        {"CFG_PAM_TAKE_OVER_USERS",
         CFG_PAM_TAKE_OVER_USERS,
         true,
         {{"disabled", "0"}, {"enabled", "1"}}},
        {"CFG_PAM_DEFAULT_ROLE",
         CFG_PAM_DEFAULT_ROLE,
         false,
         {{"admin", "admin"}, {"user", "user"}}},
        {"CFG_PAM_TFA_TYPE",
         CFG_PAM_TFA_TYPE,
         true,
         {{"disabled", "0"}, {"Google Authenticator", "1"}, {"OATH", "2"}}},
        {"CFG_PAM_PW_COMPLEXITY",
         CFG_PAM_PW_COMPLEXITY,
         true,
         {{"very weak", "0"}, {"weak", "1"}, {"good", "2"}, {"strong", "3"}}},
        {"CFG_PAM_DEBUG", CFG_PAM_DEBUG, true, {{"disabled", "0"}, {"enabled", "1"}}},
        {"CFG_SYSLOG_PERSISTENT", CFG_SYSLOG_PERSISTENT, true, {{"no", "0"}, {"yes", "1"}}},
        {"CFG_NTP_DAYLIGHT", CFG_NTP_DAYLIGHT, true, {{"no", "0"}, {"yes", "1"}}},
        {"CFG_NTP_TIMEZONE",
         CFG_NTP_TIMEZONE,
         false,
         {{"GMT-12:00", "+12"},   {"GMT-11:00", "+11"},   {"GMT-10:00", "+10"},
          {"GMT-09:00", "+09"},   {"GMT-08:00", "+08"},   {"GMT-07:00", "+07"},
          {"GMT-06:00", "+06"},   {"GMT-05:00", "+05"},   {"GMT-04:30", "+04.5"},
          {"GMT-04:00", "+04"},   {"GMT-03:30", "+03.5"}, {"GMT-03:00", "+03"},
          {"GMT-02:00", "+02"},   {"GMT-01:00", "+01"},   {"GMT", ""},
          {"GMT+01:00", "-01"},   {"GMT+02:00", "-02"},   {"GMT+03:00", "-03"},
          {"GMT+03:30", "-03.5"}, {"GMT+04:00", "-04"},   {"GMT+04:30", "-04.5"},
          {"GMT+05:00", "-05"},   {"GMT+05:30", "-05.5"}, {"GMT+06:00", "-06"},
          {"GMT+06:30", "-06.5"}, {"GMT+07:00", "-07"},   {"GMT+08:00", "-08"},
          {"GMT+09:00", "-09"},   {"GMT+09:30", "-09.5"}, {"GMT+10:00", "-10"},
          {"GMT+11:00", "-11"},   {"GMT+12:00", "-12"}}},
    };
    for (const auto &c : cases) kt::expect_list(c);
}

// Ties the lists to the keys that offer them. One list can serve several keys, as
// CFG_SNMP_AUTHENTICATION does for SNMP_AUTH_RO and SNMP_AUTH.
TEST(ServiceCatalogue, EntriesAndServedKeys) {
    // The last number of a served key is 1 for a list of numbers and 0 for a list of texts. It has
    // to agree with the flag the same list carries in ListsHoldTheirRows: CFG_PAM_MODE is 1 here
    // and true there.
    const kt::CatalogueCase cases[] = {
        {"settings.http",
         CFG_HTTP_TABLE,
         sizeof(cfg_http),
         {{"HTTP_TLS_MIN_PROTO", CFG_HTTP_TLS_MIN_PROTO, 0}}},
        // CFG_SSH_KEY_TYPE serves no key.
        {"settings.ssh", CFG_SSH_TABLE, sizeof(cfg_ssh), {}},
        {"settings.telnet", CFG_TELNET_TABLE, sizeof(cfg_telnet), {}},
        {"settings.ftp", CFG_FTP_TABLE, sizeof(cfg_ftp), {}},
        {"settings.snmp",
         CFG_SNMP_TABLE,
         sizeof(cfg_snmp),
         {{"SNMP_AUTH_RO", CFG_SNMP_AUTHENTICATION, 0},
          {"SNMP_PRIV_RO", CFG_SNMP_PRIVACY, 0},
          {"SNMP_AUTH", CFG_SNMP_AUTHENTICATION, 0},
          {"SNMP_PRIV", CFG_SNMP_PRIVACY, 0},
          {"SNMP_MBUS_BAUDRATE", CFG_SNMP_MBUS_BAUDRATE, 1},
          {"SNMP_MBUS_PARITY", CFG_SNMP_MBUS_PARITY, 0},
          {"SNMP_MBUS_STOPBITS", CFG_SNMP_MBUS_STOPBITS, 1}}},
        {"settings.pam",
         CFG_PAM_TABLE,
         sizeof(cfg_pam),
         {{"PAM_MODE", CFG_PAM_MODE, 1},
          {"PAM_TACPLUS_LOGIN", CFG_PAM_TACPLUS_LOGIN, 0},
          {"PAM_TAKE_OVER_USERS", CFG_PAM_TAKE_OVER_USERS, 1},
          {"PAM_DEFAULT_ROLE", CFG_PAM_DEFAULT_ROLE, 0},
          {"PAM_TFA_TYPE", CFG_PAM_TFA_TYPE, 1},
          {"PAM_DEBUG", CFG_PAM_DEBUG, 1},
          {"PAM_PW_COMPLEXITY", CFG_PAM_PW_COMPLEXITY, 1}}},
        {"settings.syslog",
         CFG_SYSLOG_TABLE,
         sizeof(cfg_syslog),
         {{"SYSLOG_LOG_PERSISTENT", CFG_SYSLOG_PERSISTENT, 1}}},
        {"settings.ntp",
         CFG_NTP_TABLE,
         sizeof(cfg_ntp),
         {{"NTP_TIMEZONE", CFG_NTP_TIMEZONE, 0}, {"NTP_DAYLIGHT", CFG_NTP_DAYLIGHT, 1}}},
    };
    // Entries are checked one by one first, then their order. The expected order is by byte value
    // of the file name, which is why "settings.fw6" comes before "settings.fw_site": the character
    // 6 sorts before the underscore.
    for (const auto &c : cases) kt::expect_catalogue(c);
    // Both groups of modules in catalogue order, around the other modules.
    kt::expect_catalogue_order({"settings.ftp", "settings.fw", "settings.fw6", "settings.fw_site",
                                "settings.http", "settings.nat", "settings.nat6", "settings.ntp",
                                "settings.pam", "settings.snmp", "settings.ssh", "settings.syslog",
                                "settings.telnet", "settings.userware"});
}

// Telnet and FTP share one script; pam takes no argument at all (the log
// line would end in a space for an empty argument).
const kt::ScriptHook kHooks[] = {
    {"http", cfg_http_on_change, "http", "/etc/rc.d/init.d/http restart"},
    {"ssh", cfg_ssh_on_change, "ssh", "/etc/rc.d/init.d/ssh restart"},
    {"telnet", cfg_telnet_on_change, "inet", "/etc/rc.d/init.d/inet restart"},
    {"ftp", cfg_ftp_on_change, "inet", "/etc/rc.d/init.d/inet restart"},
    {"snmp", cfg_snmp_on_change, "snmp", "/etc/rc.d/init.d/snmp restart"},
    {"pam", cfg_pam_on_change, "pam", "/etc/rc.d/init.d/pam"},
    {"syslog", cfg_syslog_on_change, "syslog", "/etc/rc.d/init.d/syslog restart"},
};

// Covers the hooks that do nothing but run a script. The ntp hook has no row in kHooks because it
// copies a zone file before its restart; NtpHook and its tests below deal with it.
class ServiceHook : public kt::ParamRootTest<kt::ScriptHook> {};

TEST_P(ServiceHook, ResultFollowsScriptStatus) { kt::expect_script_hook(GetParam()); }

// Cases are named after the hook, not the script: telnet and ftp both run "inet", and GoogleTest
// refuses two cases of one suite with the same name.
INSTANTIATE_TEST_SUITE_P(Hooks, ServiceHook, ::testing::ValuesIn(kHooks),
                         [](const auto &info) { return std::string(info.param.name); });

// ---- The time-zone copy ---------------------------------------------------------

constexpr char kZones[] = "/usr/share/zoneinfo";
// 153 characters, so the full source path would be 24 + 153 = 177 long. The cut leaves 127 - 24 =
// 103 of them, which is "+01" followed by 100 times x.
const std::string kLongZone = "+01" + std::string(150, 'x');
// The source path (without the root) is cut to 127 characters.
const std::string kLongZoneCut =
    std::string("/usr/share/zoneinfo//GMT") + kLongZone.substr(0, 127 - 24);

// One call of the ntp hook: the record's two fields and the script's status go in; the return
// value, the programs run and the content of /var/TZ are expected out. source and copied are
// separate because a copy can be tried and fail: source is then set while copied stays null.
struct NtpCase {
    const char *name;
    std::string zone;   // NTP_TIMEZONE
    uint32_t daylight;  // NTP_DAYLIGHT
    // Has an effect only when the copy succeeded, since the script does not run otherwise.
    int ntp_status;     // exit status of the ntp script
    // Expected return of the hook: 1 when both the copy and the restart succeed, else 0. This is
    // the reverse of the exit status convention, where 0 means success.
    int result;
    const char *source;  // expected copy source under the root; null: no copy run
    const char *copied;  // expected /var/TZ content; null: no /var/TZ
    bool restarted;      // the ntp script ran
};

// Lets GoogleTest print a case by its name in failure messages instead of dumping the bytes of the
// struct.
std::ostream &operator<<(std::ostream &os, const NtpCase &c) { return os << c.name; }

// A root with zone files, a stand-in /bin/cp that logs its arguments and
// really copies (through the machine's cp, exiting with its status), and a
// stand-in ntp script. The directories GMTx let a zone value holding
// "x/../" climb out of the zone directory if it were used unchecked.
class NtpHook : public kt::RootTest {
  protected:
    // The base SetUp comes first because the files below are placed in the root it prepares. Each
    // zone file has its own content, so reading /var/TZ back tells which one was copied.
    void SetUp() override {
        kt::RootTest::SetUp();
        // Passing on the real exit status is what makes a missing zone file count as a failed
        // copy. With a fixed status of 0 the no_zone_file case would go on to the restart.
        script("/bin/cp", 0, "/bin/cp \"$1\" \"$2\" || exit $?");
        kt::write_file(p(std::string(kZones) + "/daylight/GMT-05.5"), "daylight -05.5\n");
        kt::write_file(p(std::string(kZones) + "/GMT-05.5"), "standard -05.5\n");
        kt::write_file(p(std::string(kZones) + "/GMT"), "gmt\n");
        // The file exists only under the cut name, so the long_zone_cut case succeeds only if the
        // hook shortens the path at exactly this length.
        kt::write_file(p(kLongZoneCut), "long\n");
        kt::mkdirs(p(std::string(kZones) + "/GMTx"));
        kt::mkdirs(p(std::string(kZones) + "/daylight/GMTx"));
        // Target of the climbing zones. In "/usr/share/zoneinfo//GMTx/../../../../secret" the
        // first ".." leaves GMTx and the other three leave zoneinfo, share and usr, ending at the
        // root. The daylight directory is one level deeper and needs a fifth.
        kt::write_file(p("/secret"), "not a zone\n");
    }

    // Builds the log line of one copy. Both paths carry the test root because the hook passes real
    // paths to cp, whereas the logged restart lines appear without the root.
    std::string cp_run(const std::string &source) const {
        return "/bin/cp " + p(source) + " " + p("/var/TZ");
    }
};

class NtpCopy : public NtpHook, public ::testing::WithParamInterface<NtpCase> {};

// Walks one case through the hook and checks its three effects: the return value, the programs run
// in order, and the zone file left behind.
TEST_P(NtpCopy, CopiesZoneThenRestarts) {
    const NtpCase &c = GetParam();
    service("ntp", c.ntp_status);
    // A local, writable copy, since the record's field needs a pointer to changeable text and the
    // case is const. The string keeps ownership, so this record is not passed to kt::free_record,
    // unlike the loaded ones below.
    std::string zone = c.zone;
    cfg_ntp rec{};
    rec.timezone = zone.data();
    rec.daylight = c.daylight;

    EXPECT_EQ(cfg_ntp_on_change(&rec), c.result);

    // The order is part of the check: the copy must come before the restart. The no_zone_file case
    // expects the copy alone, ntp_fails expects both, and a refused zone expects an empty log.
    std::vector<std::string> want;
    if (c.source) want.push_back(cp_run(c.source));
    if (c.restarted) want.push_back("/etc/rc.d/init.d/ntp restart");
    EXPECT_EQ(runs(), want);
    if (c.copied) {
        EXPECT_EQ(kt::read_file(p("/var/TZ")), c.copied);
    } else {
        // Nothing may be left behind when the copy failed or was refused.
        EXPECT_FALSE(kt::exists(p("/var/TZ")));
    }
    // Two checks, as the pointer shows that the field was not redirected and the comparison after
    // it shows that the text was not edited in place.
    EXPECT_EQ(rec.timezone, zone.data()) << "the record is only read";
    EXPECT_EQ(zone, c.zone);
}

// The path is the zone directory, a slash, "daylight" or nothing, a slash, "GMT" and the zone.
// With "-05.5" that gives daylight/GMT-05.5 when daylight is 1 and the double slash of
// "//GMT-05.5" when it is 0. In ntp_fails the result is 0 although the new zone file stays in
// place.
const NtpCase kNtp[] = {
    {"daylight", "-05.5", 1, 0, 1, "/usr/share/zoneinfo/daylight/GMT-05.5", "daylight -05.5\n",
     true},
    {"standard", "-05.5", 0, 0, 1, "/usr/share/zoneinfo//GMT-05.5", "standard -05.5\n", true},
    {"gmt", "", 0, 0, 1, "/usr/share/zoneinfo//GMT", "gmt\n", true},
    {"no_zone_file", "+03", 0, 0, 0, "/usr/share/zoneinfo//GMT+03", nullptr, false},
    {"daylight_file_missing", "+03", 1, 0, 0, "/usr/share/zoneinfo/daylight/GMT+03", nullptr,
     false},
    {"ntp_fails", "-05.5", 1, 2, 0, "/usr/share/zoneinfo/daylight/GMT-05.5", "daylight -05.5\n",
     true},
    {"long_zone_cut", kLongZone, 0, 0, 1, kLongZoneCut.c_str(), "long\n", true},
    // Refused: these would name <root>/secret.
    {"climbs_out", "x/../../../../secret", 0, 0, 0, nullptr, nullptr, false},
    {"climbs_out_daylight", "x/../../../../../secret", 1, 0, 0, nullptr, nullptr, false},
    {"trailing_slash", "-05.5/", 0, 0, 0, nullptr, nullptr, false},
};

INSTANTIATE_TEST_SUITE_P(Zones, NtpCopy, ::testing::ValuesIn(kNtp),
                         [](const auto &info) { return std::string(info.param.name); });

// Goes through cfg_load instead of a record filled by hand, so the keys of the file, the fields
// and the hook are tested together.
TEST_F(NtpHook, LoadedRecordChoosesZone) {
    service("ntp", 0);
    module("settings.ntp", "NTP_TIMEZONE=-05.5\nNTP_DAYLIGHT=1\n");
    cfg_ntp rec{};
    cfg_load("settings.ntp", CFG_NTP_TABLE, &rec);
    EXPECT_EQ(cfg_ntp_on_change(&rec), 1);
    // The same record is loaded again below, so what the first load put into it has to be released
    // first.
    kt::free_record(CFG_NTP_TABLE, &rec);

    // Without NTP_TIMEZONE the empty suffix selects the file GMT.
    module("settings.ntp", "NTP_DAYLIGHT=0\n");
    cfg_load("settings.ntp", CFG_NTP_TABLE, &rec);
    EXPECT_EQ(cfg_ntp_on_change(&rec), 1);
    kt::free_record(CFG_NTP_TABLE, &rec);

    // The log gathers the runs of both calls, hence two copies and two restarts.
    EXPECT_EQ(runs(),
              (std::vector<std::string>{
                  cp_run("/usr/share/zoneinfo/daylight/GMT-05.5"), "/etc/rc.d/init.d/ntp restart",
                  cp_run("/usr/share/zoneinfo//GMT"), "/etc/rc.d/init.d/ntp restart"}));
    // The second copy replaced the zone written by the first.
    EXPECT_EQ(kt::read_file(p("/var/TZ")), "gmt\n");
}

// A null zone is not an empty one: empty text selects the file GMT, while null, like a null
// record, makes the hook return 0 before it runs a program.
TEST_F(NtpHook, MissingRecordOrZoneRunsNothing) {
    // The script is in place and would succeed, so an unwanted restart would show up in the log.
    service("ntp", 0);
    EXPECT_EQ(cfg_ntp_on_change(nullptr), 0);
    cfg_ntp rec{};
    rec.timezone = nullptr;
    rec.daylight = 1;
    EXPECT_EQ(cfg_ntp_on_change(&rec), 0);
    EXPECT_TRUE(runs().empty());
    EXPECT_FALSE(kt::exists(p("/var/TZ")));
}

TEST_F(NtpHook, CopyProgramMissing) {
    service("ntp", 0);
    ASSERT_EQ(unlink(p("/bin/cp").c_str()), 0);
    cfg_ntp rec{};
    std::string zone = "-05.5";
    rec.timezone = zone.data();
    EXPECT_EQ(cfg_ntp_on_change(&rec), 0);
    EXPECT_TRUE(runs().empty()) << "the time service is not restarted";
}

}  // namespace
