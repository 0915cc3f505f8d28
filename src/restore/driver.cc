// Restoring a backup: the driver with its in-process decryption, and the
// merge of a backup into one settings file with the translation of older
// key names.
#include "kestrel/restore.h"

#include <dirent.h>
#include <fcntl.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "heron.h"
#include "kestrel/catalogue.h"
#include "kestrel/mwan.h"
#include "restore/restore.h"
#include "store/guard.h"
#include "store/internal.h"

namespace {

// ---- Small text helpers ---------------------------------------------------

bool ieq(std::string_view a, std::string_view b) { return kst::ascii_ieq(a, b); }

bool iprefix(std::string_view s, std::string_view prefix) {
    return s.size() >= prefix.size() && ieq(s.substr(0, prefix.size()), prefix);
}

inline bool is_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' ||
           c == '\r';
}
inline bool is_digit(char c) { return c >= '0' && c <= '9'; }

// A number at p of a NUL-terminated text, read like strtoul().
bool scan_u32(const char *&p, uint32_t &out) { return kst::scan_u32(p, p + strlen(p), out); }

char *dup_text(std::string_view s) {
    char *r = static_cast<char *>(malloc(s.size() + 1));
    if (!r) return nullptr;
    memcpy(r, s.data(), s.size());
    r[s.size()] = '\0';
    return r;
}

char *get(FILE *bk, const char *key) { return cfg_get_str_null(bk, key); }

// The backup's value of a composed key name, which must fit 31 characters;
// a longer name cannot be a key of the older firmware.
char *get_composed(FILE *bk, std::string_view name) {
    if (name.size() > 31) return nullptr;
    return get(bk, std::string(name).c_str());
}

// ---- Older firewall pre-routing rules ------------------------------------

// Matches "FW_PRE_RULE%u_%31s": the prefix in exactly this case, a number,
// "_", then a suffix of non-white-space characters (white space before it
// is skipped, as a scan does).
bool fw_pre_rule(const char *key, uint32_t &n, std::string &suffix) {
    static const char kPrefix[] = "FW_PRE_RULE";
    if (strncmp(key, kPrefix, sizeof kPrefix - 1) != 0) return false;
    const char *p = key + sizeof kPrefix - 1;
    if (!scan_u32(p, n) || *p != '_') return false;
    p++;
    while (*p && is_space(*p)) p++;
    const char *s = p;
    while (*p && !is_space(*p)) p++;
    if (p == s) return false;
    suffix.assign(s, static_cast<size_t>(p - s));
    return true;
}

char *fw_rule_value(FILE *bk, uint32_t n, const std::string &suffix) {
    std::string num = std::to_string(n);
    std::string source = "FW_RULE" + num + "_SOURCE";
    std::string ipaddr = "FW_RULE" + num + "_IPADDR";
    if (ieq(suffix, "ENABLED")) {
        char *src = get_composed(bk, source);
        char *ip = get_composed(bk, ipaddr);
        char *r = nullptr;
        if (src && ip)
            r = dup_text((src[0] == 'a' || is_digit(ip[0])) ? "1" : "0");
        free(src);
        free(ip);
        return r;
    }
    if (ieq(suffix, "PROTO")) return get_composed(bk, "FW_RULE" + num + "_PROTO");
    if (ieq(suffix, "SRC_IPADDR")) return get_composed(bk, ipaddr);
    if (ieq(suffix, "DST_PORT")) return get_composed(bk, "FW_RULE" + num + "_PORT");
    if (ieq(suffix, "ACTION")) {
        char *src = get_composed(bk, source);
        if (!src) return nullptr;
        free(src);
        return dup_text("allow");
    }
    return nullptr;
}

// A Wi-Fi key of the newer layout from the older "WIFI..." or "WLAN..."
// names, when the backup's operating mode is exactly mode.
char *wifi_value(FILE *bk, std::string_view rest, const char *mode) {
    char *opmode = cfg_get_str(bk, "WIFI_OPMODE");
    bool match = opmode && strcmp(opmode, mode) == 0;
    free(opmode);
    if (!match) return nullptr;
    std::string name = "WIFI";
    name += rest;
    if (char *v = get_composed(bk, name)) return v;
    name.replace(0, 4, "WLAN");
    return get_composed(bk, name);
}

// ---- Seed table (migrate on) ---------------------------------------------

struct seed_row {
    const char *key;
    const char *from;
};

const seed_row kSeeds[] = {
    {"NAT_REMOTE_HTTPS", "NAT_REMOTE_HTTP"},
    {"NAT_REMOTE_SSH", "NAT_REMOTE_TELNET"},
    {"ETH2_GATEWAY", "ETH_GATEWAY"},
    {"ETH2_PRIMARY_DNS", "ETH_PRIMARY_DNS"},
    {"PPP_PING2", "PPP_PING"},
    {"PPP_USEPEERDNS2", "PPP_USEPEERDNS"},
    {"WIFI_AP2_CCODE", "WIFI_AP_CCODE"},
    {"WIFI_AP2_FOLLOW_STA", "WIFI_FOLLOW_STA"},
    {"WIFI_AP2_HWMODE", "WIFI_AP_HWMODE"},
    {"WIFI_AP2_CHANNEL", "WIFI_AP_CHANNEL"},
    {"WIFI_AP2_HT40", "WIFI_AP_HT40"},
    {"WIFI_AP2_SHORT_GI", "WIFI_AP_SHORT_GI"},
    {"SNMP_COMMUNITY_RO", "SNMP_COMMUNITY"},
};

char *seed_value(FILE *bk, const char *key) {
    std::string_view k = key;
    // The four DNS server keys of both SIMs share one prefix.
    if (iprefix(k, "PPP_DNS_IPADDR"))
        return cfg_get_int(bk, "PPP_USEPEERDNS") == 0 ? get(bk, "ETH_PRIMARY_DNS")
                                                      : nullptr;
    for (const seed_row &r : kSeeds)
        if (ieq(k, r.key)) return get(bk, r.from);
    return nullptr;
}

// ---- SIM migration ---------------------------------------------------------

}  // namespace

namespace kst {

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
    memset(&m, 0, sizeof m);
    const uint32_t b = B != 0, s = S != 0;
    cfg_mwan_sim &s1 = m.sim[0], &s2 = m.sim[1];
    switch (D) {
    case 0:
        m.default_sim = 1;
        m.sw_init_state = (s && b) ? 1 : 2;
        s1.sim_enabled = (S == 2 && b) ? 0 : 1;
        s2.sim_enabled = (S == 1 && b) ? 0 : 1;
        s1.sw_io_bin0 = S == 1 && b;
        s2.sw_io_bin0 = S == 2 && b;
        break;
    case 1:
        m.default_sim = 1;
        m.sw_init_state = 1;
        s1.sim_enabled = 1;
        s2.sim_enabled = s;
        s1.sw_io_bin0 = b ? 2 : 0;
        s2.sw_io_bin0 = b && s;
        break;
    case 2:
        m.default_sim = 2;
        m.sw_init_state = 1;
        s1.sim_enabled = s;
        s2.sim_enabled = 1;
        s1.sw_io_bin0 = b && s;
        s2.sw_io_bin0 = b ? 2 : 0;
        break;
    default:
        m.default_sim = 0;
        m.sw_init_state = 1;
        break;
    }
    // The old block's own settings belong to the second SIM only when it
    // was the default one.
    cfg_mwan_sim &own = D == 2 ? s2 : s1;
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

// Applies the SIM migration to one "PPP_" key; may replace v.
void sim_migrate(FILE *bk, const char *key, char *&v) {
    if (sim_migration_state == -1) {
        const char *val;
        size_t len;
        sim_migration_state = cfg_find(bk, "PPP_BACKUP_SIM", &val, &len) ? 1 : 0;
    }
    if (sim_migration_state == 0) return;
    if (!sim_migration_done) {
        sim_migration_fill(bk);
        sim_migration_done = 1;
    }
    for (const sim_row *r = sim_migration_table; r->key; r++) {
        if (!ieq(key, r->key)) continue;
        uint32_t field;
        memcpy(&field,
               reinterpret_cast<const unsigned char *>(&sim_migration_record) +
                   r->offset,
               sizeof field);
        free(v);
        v = dup_text(std::to_string(field));
        return;
    }
}

// ---- The merge ---------------------------------------------------------------

// One settings line of the file being merged: key and value point into
// the file's text; a value taken from the backup is held in owned.
struct pair {
    std::string_view key;
    std::string_view value;
    std::string owned;
};

constexpr size_t kMaxPairs = 1000;

// Collapses runs of "/" so that two spellings of one path compare equal.
std::string squeeze_slashes(std::string_view p) {
    std::string out;
    for (char c : p)
        if (c != '/' || out.empty() || out.back() != '/') out += c;
    return out;
}

bool is_profile_file(const std::string &path) {
    return squeeze_slashes(path) == squeeze_slashes(kst::sys_path("/etc/settings"));
}

bool known_profile(const char *name) {
    for (const char *const *p = CFG_PROFILES; *p; p++)
        if (strcmp(*p, name) == 0) return true;
    return false;
}

// The settings line as cfg_put_str() writes it.
void put_line(std::string &out, std::string_view key, std::string_view value) {
    out += key;
    out += '=';
    kst::val_str(out, value);
}

// Merges the backup into one file. shared, when given, is an open stream on
// the backup kept by a complete restore, so that its content is read and
// indexed once for all files.
unsigned merge(const char *name, const char *profile, const char *backup,
               int migrate, FILE *shared = nullptr) {
    if (!name || !backup) return 0;
    std::string path;
    if (name[0] == '/') {
        path = name;
    } else {
        std::string prof = profile ? profile : profile_get();
        if (!kst::module_path(name, prof.c_str(), path)) return 0;
    }

    std::string text;
    if (!kst::read_file(path, text)) return 0;

    // The file's pairs in file order; settings lines beyond the limit are
    // not merged but kept as they were.
    std::vector<pair> pairs;
    std::vector<std::string_view> kept;
    for (std::string_view raw : kst::split_lines(text)) {
        std::string_view line = raw;
        line = line.substr(0, line.find('\0'));
        line = line.substr(0, line.find('\r'));
        if (const void *q = memrchr(line.data(), '"', line.size()))
            line = line.substr(0, static_cast<size_t>(static_cast<const char *>(q) - line.data()));
        size_t eq = line.find('=');
        if (eq == std::string_view::npos) continue;
        if (pairs.size() >= kMaxPairs) {
            kept.push_back(raw);
            continue;
        }
        std::string_view value = line.substr(eq + 1);
        if (!value.empty() && value[0] == '"') value.remove_prefix(1);
        pairs.push_back({line.substr(0, eq), value, {}});
    }
    if (pairs.empty()) return 0;

    FILE *bk = shared ? shared : cfg_open_file(backup, "r");
    if (!bk) return 0;
    const bool profile_file = is_profile_file(path);
    unsigned count = 0;
    std::string keybuf;
    for (pair &p : pairs) {
        keybuf.assign(p.key);
        const char *key = keybuf.c_str();
        // Most keys are in the backup under their own name with the value
        // the file already holds: that needs no copy. Keys the migrations
        // may rewrite, and the profile, take the full path below.
        const char *fv;
        size_t fn;
        if (!profile_file && !(migrate && (iprefix(p.key, "PPP_") || iprefix(p.key, "STATRT"))) &&
            cfg_find(bk, key, &fv, &fn) && std::string_view(fv, fn) == p.value)
            continue;
        char *v = legacy_lookup(bk, key);
        if (migrate) {
            if (iprefix(p.key, "PPP_")) sim_migrate(bk, key, v);
            if (iprefix(p.key, "STATRT") && p.key.find("_IFACE") != std::string_view::npos &&
                v && strcmp(v, "wifi") == 0) {
                free(v);
                v = dup_text("wifi1");
            }
            if (!v) v = seed_value(bk, key);
        }
        // The profile decides the directory of every later module file: a
        // backup may only choose one of the profiles there are.
        if (v && profile_file && ieq(p.key, "PROFILE") && !known_profile(v)) {
            free(v);
            v = nullptr;
        }
        if (v && p.value != v) {
            p.owned = v;
            p.value = p.owned;
            count++;
        }
        free(v);
    }
    if (!shared) cfg_close(bk);

    if (count > 0) {
        std::string out;
        out.reserve(text.size() + 64);
        for (const pair &p : pairs) put_line(out, p.key, p.value);
        for (std::string_view raw : kept) {
            out += raw;
            out += '\n';
        }
        kst::replace_file(path, out, 0640);
    }
    return count;
}

// ---- Decryption ----------------------------------------------------------------

constexpr char kSaltedMagic[] = "Salted__";
constexpr size_t kMagicLen = 8, kSaltLen = 8;

// Wipes a buffer that held decrypted text before it is released.
struct wiped {
    std::vector<unsigned char> bytes;
    ~wiped() {
        if (!bytes.empty()) OPENSSL_cleanse(bytes.data(), bytes.size());
    }
};

bool base64_decode(const std::string &in, std::vector<unsigned char> &out) {
    if (in.size() > static_cast<size_t>(INT_MAX) / 2) return false;
    EVP_ENCODE_CTX *ctx = EVP_ENCODE_CTX_new();
    if (!ctx) return false;
    out.assign(in.size() / 4 * 3 + 80, 0);
    EVP_DecodeInit(ctx);
    int n = 0, fin = 0;
    bool ok = EVP_DecodeUpdate(ctx, out.data(), &n,
                               reinterpret_cast<const unsigned char *>(in.data()),
                               static_cast<int>(in.size())) >= 0 &&
              EVP_DecodeFinal(ctx, out.data() + n, &fin) == 1;
    EVP_ENCODE_CTX_free(ctx);
    if (!ok) return false;
    out.resize(static_cast<size_t>(n) + static_cast<size_t>(fin));
    return true;
}

// Decrypts the Base64, salted AES-256-CBC backup with the key and IV that
// the password and salt give through one round of SHA-256.
bool decrypt(const std::string &encoded, const char *password,
             std::vector<unsigned char> &plain) {
    std::vector<unsigned char> raw;
    if (!base64_decode(encoded, raw)) return false;
    if (raw.size() < kMagicLen + kSaltLen ||
        memcmp(raw.data(), kSaltedMagic, kMagicLen) != 0)
        return false;
    size_t pwlen = strlen(password);
    size_t clen = raw.size() - kMagicLen - kSaltLen;
    if (pwlen > static_cast<size_t>(INT_MAX) || clen > static_cast<size_t>(INT_MAX) - 32)
        return false;
    unsigned char key[EVP_MAX_KEY_LENGTH], iv[EVP_MAX_IV_LENGTH];
    const EVP_CIPHER *cipher = EVP_aes_256_cbc();
    bool ok = EVP_BytesToKey(cipher, EVP_sha256(), raw.data() + kMagicLen,
                             reinterpret_cast<const unsigned char *>(password),
                             static_cast<int>(pwlen), 1, key, iv) == 32;
    EVP_CIPHER_CTX *ctx = ok ? EVP_CIPHER_CTX_new() : nullptr;
    int n = 0, fin = 0;
    if (ctx) {
        plain.assign(clen + 32, 0);
        ok = EVP_DecryptInit_ex(ctx, cipher, nullptr, key, iv) == 1 &&
             EVP_DecryptUpdate(ctx, plain.data(), &n,
                               raw.data() + kMagicLen + kSaltLen,
                               static_cast<int>(clen)) == 1 &&
             EVP_DecryptFinal_ex(ctx, plain.data() + n, &fin) == 1;
        EVP_CIPHER_CTX_free(ctx);
    } else {
        ok = false;
    }
    OPENSSL_cleanse(key, sizeof key);
    OPENSSL_cleanse(iv, sizeof iv);
    if (!ok) {
        if (!plain.empty()) OPENSSL_cleanse(plain.data(), plain.size());
        plain.clear();
        return false;
    }
    plain.resize(static_cast<size_t>(n) + static_cast<size_t>(fin));
    return true;
}

// The decrypted copy of an encrypted backup: a new file of its own in the
// root's /tmp, readable by its owner only, removed when this goes away.
class decrypted_copy {
  public:
    ~decrypted_copy() {
        if (!path_.empty()) unlink(path_.c_str());
    }
    bool create(const std::vector<unsigned char> &plain) {
        std::string tmpl = kst::sys_path("/tmp") + "/kestrel-restore-XXXXXX";
        int fd = mkostemp(tmpl.data(), O_CLOEXEC);  // O_EXCL, mode 0600
        if (fd < 0) return false;
        path_ = tmpl;
        bool ok = fchmod(fd, 0600) == 0 && kst::write_all(fd, std::string_view(reinterpret_cast<const char *>(plain.data()), plain.size()));
        if (close(fd) != 0) ok = false;
        return ok;
    }
    const std::string &path() const { return path_; }

  private:
    std::string path_;
};

// ---- The restore sequence ----------------------------------------------------------

const char *const kModuleFiles[] = {
    "settings.autoup",  "settings.backrt",   "settings.dyndns",  "settings.eth",
    "settings.ftp",     "settings.fw",       "settings.fw6",     "settings.fw_site",
    "settings.gre",     "settings.http",     "settings.ipsec",   "settings.wireguard",
    "settings.l2tp",    "settings.nat",      "settings.nat6",    "settings.ntp",
    "settings.openvpn", "settings.pam",      "settings.port",    "settings.ppp",
    "settings.pppoe",   "settings.pptp",     "settings.sim",     "settings.sms",
    "settings.smtp",    "settings.snmp",     "settings.ssh",     "settings.statrt",
    "settings.statrt6", "settings.syslog",   "settings.telnet",  "settings.userware",
    "settings.vlan",    "settings.vrrp",     "settings.wifi_ap", "settings.wifi_sta",
    "settings.module",
};
static_assert(sizeof kModuleFiles / sizeof kModuleFiles[0] == 37);

constexpr size_t kSectionCount = 21;

constexpr size_t kMaxAppPath = 511;

int restore_apps(const char *source, FILE *shared) {
    int r = 0;
    DIR *d = opendir(kst::sys_path("/opt").c_str());
    if (!d) return 0;
    while (dirent *e = readdir(d)) {
        if (e->d_type != DT_DIR || e->d_name[0] == '.') continue;
        std::string rel = "/opt/";
        rel += e->d_name;
        rel += "/etc/settings";
        if (rel.size() > kMaxAppPath) continue;
        r |= static_cast<int>(merge(kst::sys_path(rel).c_str(), nullptr, source, 0, shared));
    }
    closedir(d);
    return r;
}

int restore(const char *backup, const char *password, int migrate) {
    if (!backup || !file_exists(backup)) return -1;

    // Each restore decides the SIM migration from its own backup.
    kst::sim_migration_reset();

    decrypted_copy copy;
    const char *source = backup;
    char *first = file_gets(backup);
    bool encrypted = first && strncmp(first, "U2FsdGVkX1", 10) == 0;
    free(first);
    if (encrypted) {
        if (!password || !*password) return -2;
        std::string encoded;
        if (!kst::read_file(backup, encoded)) return -2;
        wiped plain;
        if (!decrypt(encoded, password, plain.bytes)) return -2;
        if (!copy.create(plain.bytes)) return -2;
        source = copy.path().c_str();
    }

    // The backup is read once: one stream (with its lookup index) serves the
    // merge of every settings file, one copy of its text the other steps.
    FILE *bk = cfg_open_file(source, "r");  // null: each step finds nothing
    std::string text;
    if (!kst::read_file(source, text)) text.clear();
    int r;
    try {
        r = static_cast<int>(merge("settings", "", source, migrate, bk));
        for (const char *file : kModuleFiles)
            r |= static_cast<int>(merge(file, nullptr, source, migrate, bk));
        r |= restore_apps(source, bk);
    } catch (...) {
        cfg_close(bk);
        throw;
    }
    cfg_close(bk);
    const char *keys[kSectionCount];
    for (size_t i = 0; i < kSectionCount; i++) keys[i] = CFG_BACKUP_SECTIONS[i].key;
    const kst::lines lines = kst::split_lines(text);
    auto sections = kst::collect_sections(lines, keys, kSectionCount);
    for (size_t i = 0; i < sections.size(); i++)
        r |= kst::section_restore_lines(CFG_BACKUP_SECTIONS[i].file, nullptr, sections[i]);
    r |= kst::accounts_restore_lines(lines);
    if (kst::tfa_restore_lines(lines) != 0) r = -1;
    int pub = kst::pubkey_restore_lines(lines);
    if (r != -1) r |= pub;
    return r;
}

}  // namespace

namespace kst {
void sim_migration_reset() {
    sim_migration_state = -1;
    sim_migration_done = 0;
    memset(&sim_migration_record, 0, sizeof sim_migration_record);
}
}  // namespace kst

char *minutes_to_seconds(const char *minutes) {
    const char *p = minutes ? minutes : "";
    uint32_t m = 0;
    if (!scan_u32(p, m)) m = 0;
    std::string s = std::to_string(static_cast<uint32_t>(m * 60u));
    if (s.size() > 7) s.resize(7);
    return dup_text(s);
}

char *legacy_lookup(FILE *bk, const char *key) {
    if (!bk || !key) return nullptr;
    if (char *v = get(bk, key)) return v;
    std::string_view k = key;

    if (ieq(k, "ETH_DHCP_POOL_ENABLED")) return get(bk, "ETH_DHCP_ENABLED");
    if (ieq(k, "FW_PRE_ENABLED")) return get(bk, "FW_ENABLED");
    uint32_t n;
    std::string suffix;
    if (fw_pre_rule(key, n, suffix)) return fw_rule_value(bk, n, suffix);
    if (ieq(k, "PORT_MODE")) {
        char *c = get(bk, "PORT_CLIENT");
        if (!c) return nullptr;
        char *r = dup_text(c[0] == '1' ? "client" : "server");
        free(c);
        return r;
    }
    if (ieq(k, "PORT_IPADDR")) return get(bk, "PORT_SERVERADDR");
    if (ieq(k, "PORT_PORT")) return get(bk, "PORT_TCPPORT");
    if (ieq(k, "PPP_PING_SINTVL") || ieq(k, "PPP_PING_SINTVL2")) {
        char *m = get(bk, k.size() == 15 ? "PPP_PING_INTVL" : "PPP_PING_INTVL2");
        if (!m || !*m) return m;
        char *r = minutes_to_seconds(m);
        free(m);
        return r;
    }
    if (ieq(k, "SMS_SEND_PHONE_NO1")) return get(bk, "SMS_PHONE_NO1");
    if (ieq(k, "SMS_SEND_PHONE_NO2")) return get(bk, "SMS_PHONE_NO2");
    if (ieq(k, "SMS_SEND_PHONE_NO3")) return get(bk, "SMS_PHONE_NO3");
    if (iprefix(k, "WIFI_AP")) return wifi_value(bk, k.substr(7), "ap");
    if (iprefix(k, "WIFI_STA")) return wifi_value(bk, k.substr(8), "sta");
    if (ieq(k, "NAT_FTP_HELPER_ENABLED")) return dup_text("1");
    if (ieq(k, "NAT_FTP_HELPER_PORTS")) return dup_text("21");
    if (ieq(k, "NAT6_FTP_HELPER_ENABLED")) return dup_text("1");
    if (ieq(k, "NAT6_FTP_HELPER_PORTS")) return dup_text("21");
    if (ieq(k, "NAT_PPTP_HELPER_PORTS")) return dup_text("1723");
    return nullptr;
}

extern "C" {

// The script sections of a backup in restore order.
const cfg_backup_section CFG_BACKUP_SECTIONS[] = {
    {"STARTUP", "rc.d/rc.local"},
    {"IP_UP", "scripts/ip-up.local"},
    {"IP_DOWN", "scripts/ip-down.local"},
    {"IP6_UP", "scripts/ip6-up.local"},
    {"IP6_DOWN", "scripts/ip6-down.local"},
    {"IPSEC_UP", "scripts/ipsec1-up.local"},
    {"IPSEC_DOWN", "scripts/ipsec1-down.local"},
    {"IPSEC2_UP", "scripts/ipsec2-up.local"},
    {"IPSEC2_DOWN", "scripts/ipsec2-down.local"},
    {"IPSEC3_UP", "scripts/ipsec3-up.local"},
    {"IPSEC3_DOWN", "scripts/ipsec3-down.local"},
    {"IPSEC4_UP", "scripts/ipsec4-up.local"},
    {"IPSEC4_DOWN", "scripts/ipsec4-down.local"},
    {"OPENVPN_UP", "scripts/openvpn1-up.local"},
    {"OPENVPN_DOWN", "scripts/openvpn1-down.local"},
    {"OPENVPN2_UP", "scripts/openvpn2-up.local"},
    {"OPENVPN2_DOWN", "scripts/openvpn2-down.local"},
    {"OPENVPN3_UP", "scripts/openvpn3-up.local"},
    {"OPENVPN3_DOWN", "scripts/openvpn3-down.local"},
    {"OPENVPN4_UP", "scripts/openvpn4-up.local"},
    {"OPENVPN4_DOWN", "scripts/openvpn4-down.local"},
    {nullptr, nullptr},
};
static_assert(sizeof CFG_BACKUP_SECTIONS / sizeof CFG_BACKUP_SECTIONS[0] == kSectionCount + 1);

KESTREL_API unsigned config_restore(const char *name, const char *profile,
                                    const char *backup, int migrate) {
    return kst::guard(0u, [&] { return merge(name, profile, backup, migrate); });
}

KESTREL_API int complete_restore(const char *backup, const char *password,
                                 int migrate) {
    return kst::guard(-1, [&] { return restore(backup, password, migrate); });
}

}  // extern "C"
