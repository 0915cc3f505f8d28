// Auxiliary-service modules: SMS, e-mail, dynamic DNS, automatic updates,
// VRRP, serial ports and module settings.
#include <cstddef>

#include "support/module_checks.h"

namespace {

using SystemTest = kt::RootTest;

// Checks seven settings modules against expected rows written out by hand: key, kind and the
// record member the key belongs to. Each accessor builds one module description on its first call
// and hands out a reference to it, and all() gathers the seven so that the table, save and
// round-trip tests can loop over them. The remaining tests pin what a loop cannot: exact file
// text, a field without a key, second instances, choice lists, catalogue entries and the scripts
// run by change hooks. Row order matters throughout, because it is the order of lines in a saved
// file.
#define R(rec, member, key, kind) \
    kt::Want { key, kind, offsetof(rec, member) }

// Rows of a two-instance record: every setting of the first instance with
// the first prefix, then all of them again for element 1 with the second.
struct Half {
    // The key without its instance prefix: "VERSION" becomes VRRP_VERSION and VRRP2_VERSION once
    // two_halves has joined it to both prefixes.
    const char *suffix;
    size_t offset;  // of the member's element 0
    // Besides being compared with the table, the kind gives the element size, so it also decides
    // where the second instance's offset lands.
    cfg_type type;
};
// Here the member is an array with one element per instance, and offsetof on it gives the start of
// the array, which is element 0. R in contrast takes a plain member and a complete key, so it
// needs no later expansion.
#define H(rec, member, suffix, kind) \
    Half { suffix, offsetof(rec, member), kind }

// Expands n suffixes into 2n rows, keeping their order within each half. The 11 VRRP suffixes give
// 22 rows, with VRRP_VERSION at index 1 and VRRP2_VERSION at index 12. The offset calculation
// holds only for members that are arrays of at least two elements of the given kind.
std::vector<kt::Want> two_halves(const char *first, const char *second,
                                 const std::vector<Half> &h) {
    std::vector<kt::Want> out;
    // The first pass uses the offsets as they are. It has to finish before the second starts,
    // because the file holds the whole first instance before the second; a single loop pushing
    // both rows would interleave them.
    for (const Half &x : h) out.push_back({std::string(first) + x.suffix, x.type, x.offset});
    // One element size further on is element 1 of the same array. For a 32-bit number at offset 4,
    // the second instance's row gets offset 8.
    for (const Half &x : h)
        out.push_back(
            {std::string(second) + x.suffix, x.type, x.offset + kt::element_size(x.type)});
    return out;
}

// The number kinds differ in how zero is saved: CFG_INT_ZERO writes "0" and CFG_INT writes an
// empty value. In this module only SMS_TCP_PORT is CFG_INT, so a zero port is saved as
// "SMS_TCP_PORT=" while a switch that is off is saved as "=0".
const kt::KeyedModule &sms() {
    // A function-local static keeps the description alive for the whole run, so the reference
    // returned here and the pointers stored by all() stay valid. The fields are the file name, the
    // table under test, the record size, the rows in file order and the number of record bytes
    // that belong to no key.
    static const kt::KeyedModule m{
        "settings.sms",
        CFG_SMS_TABLE,
        sizeof(cfg_sms),
        {
            R(cfg_sms, recv_commands, "SMS_RECV_COMMANDS", CFG_INT_ZERO),
            R(cfg_sms, recv_phone_no1, "SMS_RECV_PHONE_NO1", CFG_STR),
            R(cfg_sms, recv_phone_no2, "SMS_RECV_PHONE_NO2", CFG_STR),
            R(cfg_sms, recv_phone_no3, "SMS_RECV_PHONE_NO3", CFG_STR),
            R(cfg_sms, send_powerup, "SMS_SEND_POWERUP", CFG_INT_ZERO),
            R(cfg_sms, send_connect, "SMS_SEND_CONNECT", CFG_INT_ZERO),
            R(cfg_sms, send_disconnect, "SMS_SEND_DISCONNECT", CFG_INT_ZERO),
            R(cfg_sms, send_traffic, "SMS_SEND_TRAFFIC", CFG_INT_ZERO),
            R(cfg_sms, send_io, "SMS_SEND_IO", CFG_INT_ZERO),
            R(cfg_sms, send_timestamp, "SMS_SEND_TIMESTAMP", CFG_INT_ZERO),
            R(cfg_sms, send_phone_no1, "SMS_SEND_PHONE_NO1", CFG_STR),
            R(cfg_sms, send_phone_no2, "SMS_SEND_PHONE_NO2", CFG_STR),
            R(cfg_sms, send_phone_no3, "SMS_SEND_PHONE_NO3", CFG_STR),
            R(cfg_sms, unit_id, "SMS_UNIT_ID", CFG_STR),
            R(cfg_sms, io_bin0, "SMS_IO_BIN0", CFG_STR),
            R(cfg_sms, ext_enabled, "SMS_EXT_ENABLED", CFG_INT_ZERO),
            R(cfg_sms, ext_baudrate, "SMS_EXT_BAUDRATE", CFG_INT_ZERO),
            R(cfg_sms, ext2_enabled, "SMS_EXT2_ENABLED", CFG_INT_ZERO),
            R(cfg_sms, ext2_baudrate, "SMS_EXT2_BAUDRATE", CFG_INT_ZERO),
            R(cfg_sms, tcp_enabled, "SMS_TCP_ENABLED", CFG_INT_ZERO),
            R(cfg_sms, tcp_port, "SMS_TCP_PORT", CFG_INT),
        },
        0};
    return m;
}

// Saved order differs from field order.
const kt::KeyedModule &smtp() {
    // The rows follow the saved order, with the port and the secure setting right after the
    // server. Each offset comes from the member's name, so the record may lay its fields out
    // differently without any change here.
    static const kt::KeyedModule m{"settings.smtp",
                                   CFG_SMTP_TABLE,
                                   sizeof(cfg_smtp),
                                   {
                                       R(cfg_smtp, server, "SMTP_SERVER", CFG_STR),
                                       R(cfg_smtp, port, "SMTP_PORT", CFG_INT),
                                       R(cfg_smtp, secure, "SMTP_SECURE", CFG_STR),
                                       R(cfg_smtp, username, "SMTP_USERNAME", CFG_STR),
                                       R(cfg_smtp, password, "SMTP_PASSWORD", CFG_STR),
                                       R(cfg_smtp, email, "SMTP_EMAIL", CFG_STR),
                                   },
                                   0};
    return m;
}

// DYNDNS_IPMODE is a number although its choices read as names: the list in ChoiceLists maps
// "IPv4/IPv6" to 46, so 46 is what gets saved.
const kt::KeyedModule &dyndns() {
    static const kt::KeyedModule m{"settings.dyndns",
                                   CFG_DYNDNS_TABLE,
                                   sizeof(cfg_dyndns),
                                   {
                                       R(cfg_dyndns, enabled, "DYNDNS_ENABLED", CFG_INT_ZERO),
                                       R(cfg_dyndns, hostname, "DYNDNS_HOSTNAME", CFG_STR),
                                       R(cfg_dyndns, username, "DYNDNS_USERNAME", CFG_STR),
                                       R(cfg_dyndns, password, "DYNDNS_PASSWORD", CFG_STR),
                                       R(cfg_dyndns, ipmode, "DYNDNS_IPMODE", CFG_INT_ZERO),
                                       R(cfg_dyndns, server, "DYNDNS_SERVER", CFG_STR),
                                   },
                                   0};
    return m;
}

// One 32-bit field between AUTOUP_FIRMWARE and AUTOUP_BASE_URL has no key.
const kt::KeyedModule &autoup() {
    // The final 4 is the size in bytes of the field without a key, which the AutoupKeylessField
    // test below calls spare. If that field gains a key or changes size, this number has to change
    // with it.
    static const kt::KeyedModule m{
        "settings.autoup",
        CFG_AUTOUP_TABLE,
        sizeof(cfg_autoup),
        {
            R(cfg_autoup, config, "AUTOUP_CONFIG", CFG_INT_ZERO),
            R(cfg_autoup, config_pass, "AUTOUP_CONFIG_PASS", CFG_STR),
            R(cfg_autoup, firmware, "AUTOUP_FIRMWARE", CFG_INT_ZERO),
            R(cfg_autoup, base_url, "AUTOUP_BASE_URL", CFG_STR),
            R(cfg_autoup, unit_id, "AUTOUP_UNIT_ID", CFG_STR),
            R(cfg_autoup, hour, "AUTOUP_HOUR", CFG_INT),
            R(cfg_autoup, length, "AUTOUP_LENGTH", CFG_INT),
            R(cfg_autoup, skip_tls, "AUTOUP_SKIP_TLS", CFG_INT),
            R(cfg_autoup, use_custom_cert, "AUTOUP_USE_CUSTOM_CERT", CFG_INT),
            R(cfg_autoup, custom_cert, "AUTOUP_CUSTOM_CERT", CFG_STR),
        },
        4};
    return m;
}

// Each setting is a two-element array in the record, so one suffix list describes both instances.
// A setting added to the list adds two lines to the file, and the count of 22 in the table test
// must grow by two.
const kt::KeyedModule &vrrp() {
    static const kt::KeyedModule m{
        "settings.vrrp", CFG_VRRP_TABLE, sizeof(cfg_vrrp),
        two_halves("VRRP_", "VRRP2_",
                   {
                       H(cfg_vrrp, enabled, "ENABLED", CFG_INT_ZERO),
                       H(cfg_vrrp, version, "VERSION", CFG_INT_ZERO),
                       H(cfg_vrrp, server_ipaddr, "SERVER_IPADDR", CFG_STR),
                       H(cfg_vrrp, server_id, "SERVER_ID", CFG_INT),
                       H(cfg_vrrp, host_prio, "HOST_PRIO", CFG_INT),
                       H(cfg_vrrp, ping, "PING", CFG_INT_ZERO),
                       H(cfg_vrrp, ping_ipaddr, "PING_IPADDR", CFG_STR),
                       H(cfg_vrrp, ping_intvl, "PING_INTVL", CFG_INT),
                       H(cfg_vrrp, ping_tout, "PING_TOUT", CFG_INT),
                       H(cfg_vrrp, ping_probes, "PING_PROBES", CFG_INT),
                       H(cfg_vrrp, monitoring, "MONITORING", CFG_INT_ZERO),
                   }),
        0};
    return m;
}

// The 19 suffixes give 38 rows. Prefix and suffix are joined without any special case, so the
// member port becomes PORT_PORT and PORT2_PORT.
const kt::KeyedModule &port() {
    static const kt::KeyedModule m{
        "settings.port", CFG_PORT_TABLE, sizeof(cfg_port),
        two_halves("PORT_", "PORT2_",
                   {
                       H(cfg_port, enabled, "ENABLED", CFG_INT_ZERO),
                       H(cfg_port, baudrate, "BAUDRATE", CFG_INT_ZERO),
                       H(cfg_port, databits, "DATABITS", CFG_INT_ZERO),
                       H(cfg_port, parity, "PARITY", CFG_STR),
                       H(cfg_port, stopbits, "STOPBITS", CFG_INT_ZERO),
                       H(cfg_port, handshake, "HANDSHAKE", CFG_INT_ZERO),
                       H(cfg_port, split, "SPLIT", CFG_INT_ZERO),
                       H(cfg_port, proto, "PROTO", CFG_STR),
                       H(cfg_port, mode, "MODE", CFG_STR),
                       H(cfg_port, ipaddr, "IPADDR", CFG_STR),
                       H(cfg_port, port, "PORT", CFG_INT),
                       H(cfg_port, inact_time, "INACT_TIME", CFG_INT),
                       H(cfg_port, reject_new, "REJECT_NEW", CFG_INT_ZERO),
                       H(cfg_port, keepalive, "KEEPALIVE", CFG_INT_ZERO),
                       H(cfg_port, keepalive_time, "KEEPALIVE_TIME", CFG_INT_ZERO),
                       H(cfg_port, keepalive_intvl, "KEEPALIVE_INTVL", CFG_INT_ZERO),
                       H(cfg_port, keepalive_probes, "KEEPALIVE_PROBES", CFG_INT_ZERO),
                       H(cfg_port, use_cd, "USE_CD", CFG_INT_ZERO),
                       H(cfg_port, use_dtr, "USE_DTR", CFG_INT_ZERO),
                   }),
        0};
    return m;
}

const kt::KeyedModule &module_settings() {
    static const kt::KeyedModule m{
        "settings.module",
        CFG_MODULE_TABLE,
        sizeof(cfg_module),
        {
            R(cfg_module, config_level, "MODULE_CONFIG_LEVEL", CFG_INT_ZERO),
            R(cfg_module, api_url, "MODULE_API_URL", CFG_STR),
        },
        0};
    return m;
}

#undef R
#undef H

// The order here is tied to the row counts in the first test, which are matched by position. The
// pointers refer to the accessors' statics and therefore outlive the returned vector.
std::vector<const kt::KeyedModule *> all() {
    return {&sms(), &smtp(), &dyndns(), &autoup(), &vrrp(), &port(), &module_settings()};
}

// A plain TEST is enough here, because only tables in memory are compared and no settings file is
// read or written.
TEST(SystemModules, TablesHaveTheRowsKindsAndFields) {
    // These counts are stated apart from the row lists, so dropping the same row from both a table
    // and its expected list still fails. The loop below indexes this vector by position in all(),
    // so a module added there needs its count at the same place here.
    const std::vector<size_t> lines = {21, 6, 6, 10, 22, 38, 2};
    std::vector<const kt::KeyedModule *> mods = all();
    for (size_t i = 0; i < mods.size(); i++) {
        EXPECT_EQ(mods[i]->rows.size(), lines[i]) << mods[i]->file;
        kt::expect_keyed_table(*mods[i]);
    }
}

// For modules with two instances, the order of the halves is checked once more by prefix alone,
// independent of what two_halves produced. The settings.port text read after the loop is the one
// left behind by the port module's own check.
TEST_F(SystemTest, SystemSavedFromNothingHasEveryLineWithAbsentValues) {
    for (const kt::KeyedModule *m : all()) kt::expect_saved_from_nothing(m->module());
    // All first-port lines come before the first second-port line.
    std::vector<std::string> keys = kt::keys_of(module_text("settings.port"));
    // The split at 19 below only makes sense for exactly 38 keys, so a wrong count stops the test
    // here instead of producing a string of misleading prefix failures.
    ASSERT_EQ(keys.size(), 38u);
    // rfind with position 0 can match only at the start, which makes it a prefix test. Index 18 is
    // the last PORT_ key and index 19 the first PORT2_ key. The underscore keeps the prefixes
    // apart: "PORT2_BAUDRATE" does not begin with "PORT_".
    for (size_t i = 0; i < keys.size(); i++)
        EXPECT_EQ(keys[i].rfind(i < 19 ? "PORT_" : "PORT2_", 0), 0u) << keys[i];
}

TEST_F(SystemTest, SystemDistinctValuesRoundTrip) {
    for (const kt::KeyedModule *m : all()) kt::expect_round_trip(m->module());
}

// The port is assigned last but must come out on the second line, which shows that the table and
// not the record decides the order of the file.
TEST_F(SystemTest, SmtpSavesInItsOwnOrderFromFieldOrder) {
    cfg_smtp r{};
    char server[] = "mail.example.net", user[] = "u", pass[] = "p", mail[] = "a@example.net",
         secure[] = "STARTTLS";
    // The record only borrows these local arrays. It must not be passed to kt::free_record, unlike
    // the records that cfg_load fills in the tests below.
    r.server = server;
    r.username = user;
    r.password = pass;
    r.email = mail;
    r.secure = secure;
    r.port = 587;
    ASSERT_EQ(cfg_save("settings.smtp", CFG_SMTP_TABLE, &r), 1);
    // Comparing the whole text pins the order of the lines, the plain KEY=value form without
    // quotes for these values, and the newline after the last line.
    EXPECT_EQ(module_text("settings.smtp"),
              "SMTP_SERVER=mail.example.net\nSMTP_PORT=587\nSMTP_SECURE=STARTTLS\n"
              "SMTP_USERNAME=u\nSMTP_PASSWORD=p\nSMTP_EMAIL=a@example.net\n");
}

// Two things are followed through load, save and reload: a field that no table row describes must
// keep its value, and hour 0 must survive being written as an empty value.
TEST_F(SystemTest, AutoupKeylessFieldAndDynamicHour) {
    module("settings.autoup", "AUTOUP_FIRMWARE=1\nAUTOUP_BASE_URL=https://u\nAUTOUP_HOUR=24\n");
    cfg_autoup r{};
    // A value that is neither zero nor present in the file makes any write to this field visible.
    // With zero, a load that cleared the field would go unnoticed.
    r.spare = 0xC0FFEEu;
    cfg_load("settings.autoup", CFG_AUTOUP_TABLE, &r);
    EXPECT_EQ(r.spare, 0xC0FFEEu);
    EXPECT_EQ(r.firmware, 1u);
    EXPECT_STREQ(r.base_url, "https://u");
    EXPECT_EQ(r.hour, 24u);

    // "dynamic" (0) is saved empty and loads back as 0; the spare field
    // writes nothing and is not touched by the save.
    r.hour = 0;
    ASSERT_EQ(cfg_save("settings.autoup", CFG_AUTOUP_TABLE, &r), 1);
    std::vector<std::string> lines = kt::lines_of(module_text("settings.autoup"));
    ASSERT_EQ(lines.size(), 10u);
    // The hour is the sixth row of the autoup table, after config, config_pass, firmware, base_url
    // and unit_id, hence index 5.
    EXPECT_EQ(lines[5], "AUTOUP_HOUR=");
    // The marker is searched for both as hex digits and, on the next line, as decimal 12648430, so
    // it is found whichever way a number might have been printed.
    EXPECT_EQ(module_text("settings.autoup").find("C0FFEE"), std::string::npos);
    EXPECT_EQ(module_text("settings.autoup").find(std::to_string(0xC0FFEEu)), std::string::npos);
    EXPECT_EQ(r.spare, 0xC0FFEEu);
    // Releases the texts of the first load before the second load puts new pointers into the same
    // record.
    kt::free_record(CFG_AUTOUP_TABLE, &r);
    // The saved hour is empty and should load as 0. Starting from 7 proves that the load really
    // stores that 0 and does not just leave the field alone.
    r.hour = 7;
    cfg_load("settings.autoup", CFG_AUTOUP_TABLE, &r);
    EXPECT_EQ(r.hour, 0u);
    EXPECT_EQ(r.spare, 0xC0FFEEu);
    kt::free_record(CFG_AUTOUP_TABLE, &r);
}

// The two instances get different values, so swapped elements or a second key landing in element 0
// would show. Keys given for only one instance also check that the other element is left with its
// absent value.
TEST_F(SystemTest, SecondInstanceKeysFillElementOne) {
    module("settings.vrrp", "VRRP_VERSION=3\nVRRP2_VERSION=2\nVRRP2_PING_IPADDR=10.0.0.9\n");
    module("settings.port", "PORT_BAUDRATE=57600\nPORT2_BAUDRATE=230400\nPORT2_PARITY=E\n");
    cfg_vrrp v{};
    cfg_load("settings.vrrp", CFG_VRRP_TABLE, &v);
    EXPECT_EQ(v.version[0], 3u);
    EXPECT_EQ(v.version[1], 2u);
    // Only the VRRP2_ address is in the file. A text whose key is absent loads as an empty string,
    // not as a null pointer.
    EXPECT_STREQ(v.ping_ipaddr[0], "");
    EXPECT_STREQ(v.ping_ipaddr[1], "10.0.0.9");
    kt::free_record(CFG_VRRP_TABLE, &v);
    cfg_port s{};
    cfg_load("settings.port", CFG_PORT_TABLE, &s);
    EXPECT_EQ(s.baudrate[0], 57600u);
    EXPECT_EQ(s.baudrate[1], 230400u);
    EXPECT_STREQ(s.parity[0], "");
    EXPECT_STREQ(s.parity[1], "E");
    kt::free_record(CFG_PORT_TABLE, &s);
}

TEST(SystemModules, ChoiceLists) {
    using C = kt::Choice;
    // Each choice is a label, a number and a text, and the flag before the rows says which of the
    // two values counts. Numeric lists leave the text null; text lists leave the number 0. The
    // label can differ from what is saved: "SSL/TLS" is stored as SSLTLS, and "none" is stored as
    // an empty text for SMTP but as N for parity. Rows stand in list order, so data bits run from
    // 8 down to 5.
    const std::vector<kt::ChoiceList> lists = {
        {"CFG_SMS_EXT_BAUDRATE",
         CFG_SMS_EXT_BAUDRATE,
         true,
         {C{"300", 300, nullptr}, C{"600", 600, nullptr}, C{"1200", 1200, nullptr},
          C{"2400", 2400, nullptr}, C{"4800", 4800, nullptr}, C{"9600", 9600, nullptr},
          C{"19200", 19200, nullptr}, C{"38400", 38400, nullptr}, C{"57600", 57600, nullptr},
          C{"115200", 115200, nullptr}}},
        {"CFG_SMTP_SECURE",
         CFG_SMTP_SECURE,
         false,
         {C{"none", 0, ""}, C{"SSL/TLS", 0, "SSLTLS"}, C{"STARTTLS", 0, "STARTTLS"}}},
        {"CFG_DYNDNS_IPMODE",
         CFG_DYNDNS_IPMODE,
         true,
         {C{"IPv4", 4, nullptr}, C{"IPv6", 6, nullptr}, C{"IPv4/IPv6", 46, nullptr}}},
        {"CFG_AUTOUP_HOUR",
         CFG_AUTOUP_HOUR,
         true,
         {C{"dynamic", 0, nullptr}, C{"1:00", 1, nullptr},   C{"2:00", 2, nullptr},
          C{"3:00", 3, nullptr},    C{"4:00", 4, nullptr},   C{"5:00", 5, nullptr},
          C{"6:00", 6, nullptr},    C{"7:00", 7, nullptr},   C{"8:00", 8, nullptr},
          C{"9:00", 9, nullptr},    C{"10:00", 10, nullptr}, C{"11:00", 11, nullptr},
          C{"12:00", 12, nullptr},  C{"13:00", 13, nullptr}, C{"14:00", 14, nullptr},
          C{"15:00", 15, nullptr},  C{"16:00", 16, nullptr}, C{"17:00", 17, nullptr},
          C{"18:00", 18, nullptr},  C{"19:00", 19, nullptr}, C{"20:00", 20, nullptr},
          C{"21:00", 21, nullptr},  C{"22:00", 22, nullptr}, C{"23:00", 23, nullptr},
          C{"24:00", 24, nullptr}}},
        {"CFG_VRRP_VERSION",
         CFG_VRRP_VERSION,
         true,
         {C{"VRRPv2", 2, nullptr}, C{"VRRPv3", 3, nullptr}}},
        {"CFG_PORT_BAUDRATE",
         CFG_PORT_BAUDRATE,
         true,
         {C{"300", 300, nullptr}, C{"600", 600, nullptr}, C{"1200", 1200, nullptr},
          C{"2400", 2400, nullptr}, C{"4800", 4800, nullptr}, C{"9600", 9600, nullptr},
          C{"19200", 19200, nullptr}, C{"38400", 38400, nullptr}, C{"57600", 57600, nullptr},
          C{"115200", 115200, nullptr}, C{"230400", 230400, nullptr}}},
        {"CFG_PORT_DATABITS",
         CFG_PORT_DATABITS,
         true,
         {C{"8", 8, nullptr}, C{"7", 7, nullptr}, C{"6", 6, nullptr}, C{"5", 5, nullptr}}},
        {"CFG_PORT_PARITY",
         CFG_PORT_PARITY,
         false,
         {C{"none", 0, "N"}, C{"even", 0, "E"}, C{"odd", 0, "O"}}},
        {"CFG_PORT_STOPBITS", CFG_PORT_STOPBITS, true, {C{"1", 1, nullptr}, C{"2", 2, nullptr}}},
        {"CFG_PORT_HANDSHAKE",
         CFG_PORT_HANDSHAKE,
         true,
         {C{"none", 0, nullptr}, C{"hardware", 1, nullptr}}},
        {"CFG_PORT_PROTO", CFG_PORT_PROTO, false, {C{"TCP", 0, "tcp"}, C{"UDP", 0, "udp"}}},
        {"CFG_PORT_MODE",
         CFG_PORT_MODE,
         false,
         {C{"server", 0, "server"}, C{"client", 0, "client"}}},
    };
    for (const kt::ChoiceList &c : lists) kt::expect_list(c);

    // Exactly two instance labels, no end entry.
    ASSERT_EQ(sizeof CFG_VRRP_ID / sizeof CFG_VRRP_ID[0], 2u);
    EXPECT_STREQ(CFG_VRRP_ID[0], "1st");
    EXPECT_STREQ(CFG_VRRP_ID[1], "2nd");
}

// Checks which choice list serves which key. The last member of each triple is 1 for a numeric
// list and 0 for a text list, and has to agree with the flag given for the same list in
// ChoiceLists.
TEST(SystemModules, CatalogueEntries) {
    // Both SMS serial ports share one list, which ends at 115200. The PORT_ keys have a list of
    // their own that goes on to 230400, so the two are not interchangeable.
    kt::expect_catalogue(sms(), nullptr, 0,
                         {{"SMS_EXT_BAUDRATE", CFG_SMS_EXT_BAUDRATE, 1},
                          {"SMS_EXT2_BAUDRATE", CFG_SMS_EXT_BAUDRATE, 1}});
    kt::expect_catalogue(smtp(), nullptr, 0, {{"SMTP_SECURE", CFG_SMTP_SECURE, 0}});
    kt::expect_catalogue(dyndns(), nullptr, 0, {{"DYNDNS_IPMODE", CFG_DYNDNS_IPMODE, 1}});
    kt::expect_catalogue(autoup(), nullptr, 0, {{"AUTOUP_HOUR", CFG_AUTOUP_HOUR, 1}});
    // Of these seven modules only this one has instance labels, with 2 as their count. The port
    // module has two instances as well but is expected with no labels and a count of 0.
    kt::expect_catalogue(
        vrrp(), CFG_VRRP_ID, 2,
        {{"VRRP_VERSION", CFG_VRRP_VERSION, 1}, {"VRRP2_VERSION", CFG_VRRP_VERSION, 1}});
    // Entries follow the file, seven for the first port and then the same seven for the second,
    // each pair pointing at one shared list.
    const std::vector<kt::Serve> ports = {
        {"PORT_BAUDRATE", CFG_PORT_BAUDRATE, 1},   {"PORT_DATABITS", CFG_PORT_DATABITS, 1},
        {"PORT_PARITY", CFG_PORT_PARITY, 0},       {"PORT_STOPBITS", CFG_PORT_STOPBITS, 1},
        {"PORT_HANDSHAKE", CFG_PORT_HANDSHAKE, 1}, {"PORT_PROTO", CFG_PORT_PROTO, 0},
        {"PORT_MODE", CFG_PORT_MODE, 0},           {"PORT2_BAUDRATE", CFG_PORT_BAUDRATE, 1},
        {"PORT2_DATABITS", CFG_PORT_DATABITS, 1},  {"PORT2_PARITY", CFG_PORT_PARITY, 0},
        {"PORT2_STOPBITS", CFG_PORT_STOPBITS, 1},  {"PORT2_HANDSHAKE", CFG_PORT_HANDSHAKE, 1},
        {"PORT2_PROTO", CFG_PORT_PROTO, 0},        {"PORT2_MODE", CFG_PORT_MODE, 0},
    };
    kt::expect_catalogue(port(), nullptr, 0, ports);
    // The empty list states that no key of this module is served by choices, not even the numeric
    // MODULE_CONFIG_LEVEL.
    kt::expect_catalogue(module_settings(), nullptr, 0, {});
}

// A hook returns 1 only if its scripts ran and exited with 0; a failing or missing script gives 0.
// The SMS hook restarts mwan1 first and goes on to sms only if that worked, so in the failing and
// missing mwan1 cases sms never appears among the runs.
TEST_F(SystemTest, SystemHooksRunTheirScripts) {
    const std::string d = "/etc/rc.d/init.d/";
    const std::vector<kt::HookCase> cases = {
        {"sms: mwan1 then sms",
         cfg_sms_on_change,
         {{"mwan1", 0}, {"sms", 0}},
         {d + "mwan1 restart", d + "sms restart"},
         1},
        {"sms: failing sms decides",
         cfg_sms_on_change,
         {{"mwan1", 0}, {"sms", 2}},
         {d + "mwan1 restart", d + "sms restart"},
         0},
        {"sms: failing mwan1 skips sms",
         cfg_sms_on_change,
         {{"mwan1", 1}, {"sms", 0}},
         {d + "mwan1 restart"},
         0},
        {"sms: missing mwan1 skips sms", cfg_sms_on_change, {{"sms", 0}}, {}, 0},
        {"dyndns ok", cfg_dyndns_on_change, {{"dyndns", 0}}, {d + "dyndns restart"}, 1},
        {"dyndns fails", cfg_dyndns_on_change, {{"dyndns", 4}}, {d + "dyndns restart"}, 0},
        {"autoup ok", cfg_autoup_on_change, {{"autoup", 0}}, {d + "autoup restart"}, 1},
        {"autoup fails", cfg_autoup_on_change, {{"autoup", 1}}, {d + "autoup restart"}, 0},
        {"vrrp ok", cfg_vrrp_on_change, {{"vrrp", 0}}, {d + "vrrp restart"}, 1},
        {"vrrp missing", cfg_vrrp_on_change, {}, {}, 0},
        {"port 1",
         [] { return cfg_port_on_change(1); },
         {{"port1", 0}, {"port2", 0}},
         {d + "port1 restart"},
         1},
        {"port 2 fails",
         [] { return cfg_port_on_change(2); },
         {{"port2", 5}},
         {d + "port2 restart"},
         0},
        {"port 0",
         [] { return cfg_port_on_change(0); },
         {{"port0", 0}, {"port1", 0}},
         {d + "port0 restart"},
         1},
        {"port -1",
         [] { return cfg_port_on_change(-1); },
         {{"port-1", 0}, {"port", 0}},
         {d + "port-1 restart"},
         1},
        {"port lowest number",
         [] { return cfg_port_on_change(INT32_MIN); },
         {{"port-2147483648", 0}},
         {d + "port-2147483648 restart"},
         1},
    };
    kt::expect_hook_cases(cases);
}

}  // namespace
