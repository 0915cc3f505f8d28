/*
 * Writes a configuration backup as text, encrypts it, and lets a caller try changes on a copy and
 * see what they did. backup_text() gathers plain settings first and then prefixed lines for
 * sections, accounts, public keys and two-factor texts, noting skipped items in warnings.
 * encrypt_backup() turns text into the Base64 form that is_encrypted() recognises.
 * Scratch::copy_of() fills a temporary tree that the object's destructor deletes, and
 * report_changes() compares two trees file by file.
 */
#include "backup.h"

#include <dirent.h>
#include <fcntl.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <stdexcept>

#include "kestrel.h"
#include "schema.h"

namespace tool {
namespace {


std::string upper(std::string s) {
    for (char &c : s)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    return s;
}

// A settings line whose key a restore would take for a section of its own.
bool section_key(const std::string &key) {
    // The key is folded to upper case, so passwd is caught like PASSWD. The table's keys are
    // compared as they stand and match only if they are in upper case.
    std::string k = upper(key);
    if (k == "PASSWD" || k == "SHADOW" || k == "PUBKEY" || k == "TFA") return true;
    for (const cfg_backup_section *s = CFG_BACKUP_SECTIONS; s->key; s++)
        if (k == s->key) return true;
    return false;
}

// Drops the newline and one CR before it, and adds no empty line after a final newline: "a\r\nb\n"
// gives a and b. Blank lines in between stay as empty strings.
std::vector<std::string> split_lines(const std::string &text) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t nl = text.find('\n', start);
        if (nl == std::string::npos) nl = text.size();
        std::string line = text.substr(start, nl - start);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(std::move(line));
        start = nl + 1;
    }
    return lines;
}

bool read_stream(FILE *f, std::string &out) {
    out.clear();
    char buf[8192];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
    // fread returns 0 at the end and on an error alike; ferror tells them apart.
    return !ferror(f);
}

// The lines of a file opened like cfg_open() does (name, profile); false
// when it does not exist or cannot be read.
bool profile_lines(const char *name, const char *profile, std::vector<std::string> &lines) {
    FILE *f = cfg_open(name, profile, "r");
    if (!f) return false;
    std::string text;
    bool ok = read_stream(f, text);
    cfg_close(f);
    // lines is assigned only after a complete read, so on failure it keeps its earlier content.
    if (ok) lines = split_lines(text);
    return ok;
}

bool path_lines(const std::string &path, std::vector<std::string> &lines) {
    FILE *f = cfg_open_file(path.c_str(), "r");
    if (!f) return false;
    std::string text;
    bool ok = read_stream(f, text);
    cfg_close(f);
    if (ok) lines = split_lines(text);
    return ok;
}

std::string root_path(const std::string &fixed) { return std::string(cfg_root_get()) + fixed; }

// Entries of a directory of the given type, sorted (readdir order varies).
std::vector<std::string> entries(const std::string &dir, bool dirs) {
    std::vector<std::string> out;
    DIR *d = opendir(dir.c_str());
    // A missing directory counts as empty, so callers need no check of their own.
    if (!d) return out;
    while (dirent *e = readdir(d)) {
        if (e->d_name[0] == '.') continue;
        // d_type describes the entry itself, so a symbolic link is neither a directory nor a file
        // here and is left out.
        if (dirs ? e->d_type != DT_DIR : e->d_type != DT_REG) continue;
        out.emplace_back(e->d_name);
    }
    closedir(d);
    std::sort(out.begin(), out.end());
    return out;
}

void settings_lines(const std::vector<std::string> &lines, const std::string &where,
                    std::string &out, std::vector<std::string> &warnings) {
    for (const std::string &line : lines) {
        size_t eq = line.find('=');
        // Blank lines and comments without '=' are dropped without a warning.
        if (eq == std::string::npos) continue;
        if (section_key(line.substr(0, eq))) {
            warnings.push_back(where + ": key " + line.substr(0, eq) +
                               " left out (a restore reads it as a section)");
            continue;
        }
        out += line;
        out += '\n';
    }
}

// PUBKEY=user:key and TFA=dir:user:text blocks; empty texts and names a
// restore cannot take apart are left out.
bool plain_name(const std::string &s) {
    // A colon would shift the fields of PUBKEY=user:key and TFA=dir:user:text, and a slash, . or
    // .. would lead to another directory.
    return !s.empty() && s != "." && s != ".." && s.find_first_of(":/") == std::string::npos;
}

}  // namespace

std::string backup_text(std::vector<std::string> &warnings) {
    std::string out;
    std::vector<std::string> lines;

    if (profile_lines("settings", "", lines)) settings_lines(lines, "/etc/settings", out, warnings);
    for (const cfg_catalogue_entry *e = CFG_CATALOGUE; e->file; e++) {
        lines.clear();
        if (profile_lines(e->file, nullptr, lines)) settings_lines(lines, e->file, out, warnings);
    }
    for (const std::string &app : entries(root_path("/opt"), true)) {
        // rel leaves out the root, so a warning shows the same path whichever root is in use.
        std::string rel = "/opt/" + app + "/etc/settings";
        lines.clear();
        if (path_lines(root_path(rel), lines)) settings_lines(lines, rel, out, warnings);
    }

    for (const cfg_backup_section *s = CFG_BACKUP_SECTIONS; s->key; s++) {
        lines.clear();
        if (!profile_lines(s->file, nullptr, lines)) continue;
        // Section lines are copied whole and without a key check, since the prefix already marks
        // them: a=b under key K becomes K=a=b, and the first '=' ends the key.
        for (const std::string &line : lines) out += std::string(s->key) + "=" + line + "\n";
    }

    std::vector<std::string> passwd, shadow;
    bool have_passwd = profile_lines("passwd", "", passwd);
    bool have_shadow = profile_lines("shadow", "", shadow);
    // If neither file can be read, the accounts are simply left out. If only one can, the backup
    // stops with an exception, because PASSWD and SHADOW lines belong together.
    if (have_passwd || have_shadow) {
        if (!have_shadow)
            throw std::runtime_error("cannot read " + root_path("/etc/shadow"));
        if (!have_passwd)
            throw std::runtime_error("cannot read " + root_path("/etc/passwd"));
        if (passwd.size() != shadow.size())
            warnings.push_back("/etc/passwd and /etc/shadow differ in their number of lines; "
                               "a restore will leave the accounts alone");
        for (const std::string &l : passwd) out += "PASSWD=" + l + "\n";
        for (const std::string &l : shadow) out += "SHADOW=" + l + "\n";
    }

    const std::string keys = root_path("/var/data/authorized_keys");
    for (const std::string &user : entries(keys, false)) {
        lines.clear();
        if (!plain_name(user) || !path_lines(keys + "/" + user, lines)) {
            warnings.push_back("authorized keys of " + user + " left out");
            continue;
        }
        // A file of several lines gives one PUBKEY line for each, all repeating the user; empty
        // lines are dropped.
        for (const std::string &l : lines)
            if (!l.empty()) out += "PUBKEY=" + user + ":" + l + "\n";
    }

    const std::string tfa = root_path("/var/data/tfa");
    for (const std::string &dir : entries(tfa, true)) {
        for (const std::string &user : entries(tfa + "/" + dir, false)) {
            lines.clear();
            if (!plain_name(dir) || !plain_name(user) ||
                !path_lines(tfa + "/" + dir + "/" + user, lines)) {
                warnings.push_back("two-factor secret " + dir + "/" + user + " left out");
                continue;
            }
            for (const std::string &l : lines)
                if (!l.empty()) out += "TFA=" + dir + ":" + user + ":" + l + "\n";
        }
    }
    return out;
}

// Produces the salted format of the openssl enc command: the text Salted__, 8 bytes of salt, then
// the AES-256-CBC data. The salt is new for each call, so the same text and password give
// different output every time.
std::string encrypt_backup(const std::string &plain, const std::string &password) {
    unsigned char salt[8], key[32], iv[16];
    if (RAND_bytes(salt, sizeof salt) != 1) throw std::runtime_error("no random salt");
    // Returns the key length, so a result other than 32 means failure. Digest and iteration count
    // are not stored in the output; a reader must use SHA-256 and 1 as well to get the same key
    // and IV.
    if (EVP_BytesToKey(EVP_aes_256_cbc(), EVP_sha256(), salt,
                       reinterpret_cast<const unsigned char *>(password.data()),
                       static_cast<int>(password.size()), 1, key, iv) != 32)
        throw std::runtime_error("key derivation failed");

    std::string raw = "Salted__";
    raw.append(reinterpret_cast<char *>(salt), sizeof salt);
    size_t head = raw.size();
    // Padding adds 1 to 16 bytes, so 16 spare bytes are enough: 5 bytes of text become 16 and 16
    // become 32. The real length is set after encryption.
    raw.resize(head + plain.size() + 16);
    std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(),
                                                                        EVP_CIPHER_CTX_free);
    int n1 = 0, n2 = 0;
    auto *dst = reinterpret_cast<unsigned char *>(raw.data() + head);
    // The chain stops at the first failure, and testing ctx first keeps a null context away from
    // the calls after it.
    bool ok = ctx && EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_cbc(), nullptr, key, iv) == 1 &&
              EVP_EncryptUpdate(ctx.get(), dst, &n1,
                                reinterpret_cast<const unsigned char *>(plain.data()),
                                static_cast<int>(plain.size())) == 1 &&
              EVP_EncryptFinal_ex(ctx.get(), dst + n1, &n2) == 1;
    // Key and IV are wiped before ok is tested, so the throw cannot skip it. OPENSSL_cleanse is
    // used because a compiler may drop a memset on a buffer that is not read again.
    OPENSSL_cleanse(key, sizeof key);
    OPENSSL_cleanse(iv, sizeof iv);
    if (!ok) throw std::runtime_error("encryption failed");
    raw.resize(head + static_cast<size_t>(n1 + n2));

    // Base64 in lines of 64 characters, as the enc command writes it.
    std::unique_ptr<EVP_ENCODE_CTX, decltype(&EVP_ENCODE_CTX_free)> enc(EVP_ENCODE_CTX_new(),
                                                                        EVP_ENCODE_CTX_free);
    if (!enc) throw std::bad_alloc();
    // Each 48 input bytes become 64 characters and a newline. The extra 200 leaves room for a
    // partial last line and the closing NUL: 100 bytes reserve 2 * 65 + 200 = 330.
    std::string out(raw.size() / 48 * 65 + 200, '\0');
    int len = 0, tail = 0;
    EVP_EncodeInit(enc.get());
    if (EVP_EncodeUpdate(enc.get(), reinterpret_cast<unsigned char *>(out.data()), &len,
                         reinterpret_cast<const unsigned char *>(raw.data()),
                         static_cast<int>(raw.size())) != 1)
        throw std::runtime_error("encoding failed");
    EVP_EncodeFinal(enc.get(), reinterpret_cast<unsigned char *>(out.data()) + len, &tail);
    // The encoder's closing NUL is not counted in tail, so this cut removes it along with the
    // unused room.
    out.resize(static_cast<size_t>(len + tail));
    return out;
}

bool is_encrypted(const std::string &path) {
    std::ifstream in(path);
    std::string first;
    std::getline(in, first);
    // Ten Base64 characters hold 60 bits, all within the 64 bits of Salted__, so they are the same
    // for every salt; the eleventh already depends on it. A missing or empty file leaves first
    // empty and gives false.
    return first.compare(0, 10, "U2FsdGVkX1") == 0;
}

// ---- Scratch copy -----------------------------------------------------------

namespace {

// Always throws, so code after a check that calls it can rely on the checked step having worked.
void fail(const std::string &what) {
    throw std::runtime_error(what + ": " + strerror(errno));
}

void make_dirs(const std::string &path) {
    std::string cur;
    std::stringstream ss(path);
    std::string part;
    // The leading slash reaches getline as an empty part and is skipped in the loop, so it has to
    // be put back here to keep the path absolute.
    if (!path.empty() && path[0] == '/') cur = "/";
    while (std::getline(ss, part, '/')) {
        if (part.empty()) continue;
        cur += part + "/";
        // An existing directory is accepted and keeps its mode; new ones are open to the owner
        // only.
        if (mkdir(cur.c_str(), 0700) != 0 && errno != EEXIST) fail("cannot create " + cur);
    }
}

void copy_file(const std::string &from, const std::string &to, mode_t mode) {
    std::string data;
    FILE *f = fopen(from.c_str(), "rb");
    if (!f) fail("cannot read " + from);
    bool ok = read_stream(f, data);
    fclose(f);
    if (!ok) fail("cannot read " + from);
    // O_EXCL makes an existing target an error. The copy stays private at 0600 until fchmod gives
    // it the source's mode.
    int fd = open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) fail("cannot create " + to);
    ok = write(fd, data.data(), data.size()) == static_cast<ssize_t>(data.size());
    ok = fchmod(fd, mode & 07777) == 0 && ok;
    // close stands to the left of ok, so it runs even after a failed write and the descriptor is
    // not leaked.
    ok = close(fd) == 0 && ok;
    if (!ok) fail("cannot write " + to);
}

// Copies what path names (following links) to dest; directories whole,
// device nodes, sockets and pipes not at all. seen stops link loops.
void copy_any(const std::string &from, const std::string &to, std::set<std::pair<dev_t, ino_t>> &seen) {
    struct stat st;
    if (stat(from.c_str(), &st) != 0) return;  // a dangling link
    if (S_ISREG(st.st_mode)) {
        copy_file(from, to, st.st_mode);
        return;
    }
    if (!S_ISDIR(st.st_mode)) return;
    // seen holds only the directories on the current path, since each is erased again on the way
    // out. A link back to a parent therefore ends the descent, while two links to the same
    // directory are both copied in full.
    if (!seen.insert({st.st_dev, st.st_ino}).second) return;
    if (mkdir(to.c_str(), 0700) != 0 && errno != EEXIST) fail("cannot create " + to);
    DIR *d = opendir(from.c_str());
    if (!d) fail("cannot read " + from);
    std::vector<std::string> names;
    while (dirent *e = readdir(d))
        if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0) names.emplace_back(e->d_name);
    // The directory is closed before the descent, so the depth of the tree does not add open
    // descriptors.
    closedir(d);
    for (const std::string &n : names) copy_any(from + "/" + n, to + "/" + n, seen);
    // Adding 0700 lets the owner change and later delete the copy even if the original was
    // read-only: 0555 becomes 0755.
    chmod(to.c_str(), (st.st_mode & 07777) | 0700);
    seen.erase({st.st_dev, st.st_ino});
}

void remove_all(const std::string &path) {
    struct stat st;
    // lstat keeps the removal inside the tree: a link is unlinked and its target is not entered.
    if (lstat(path.c_str(), &st) != 0) return;
    if (S_ISDIR(st.st_mode)) {
        chmod(path.c_str(), 0700);
        if (DIR *d = opendir(path.c_str())) {
            std::vector<std::string> names;
            while (dirent *e = readdir(d))
                if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0)
                    names.emplace_back(e->d_name);
            closedir(d);
            for (const std::string &n : names) remove_all(path + "/" + n);
        }
        rmdir(path.c_str());
    } else {
        unlink(path.c_str());
    }
}

}  // namespace

Scratch::~Scratch() {
    // dir_ is still empty if no directory was made, and then nothing may be deleted.
    if (!dir_.empty()) remove_all(dir_);
}

void Scratch::copy_of(const std::string &root) {
    const char *tmp = getenv("TMPDIR");
    std::string tmpl = std::string(tmp && *tmp ? tmp : "/tmp") + "/kestrel-dry-run-XXXXXX";
    if (!mkdtemp(tmpl.data())) fail("cannot create a scratch directory in " + tmpl);
    // Set before the copying starts, so that the destructor also removes a half-made copy when a
    // later step throws.
    dir_ = tmpl;
    std::set<std::pair<dev_t, ino_t>> seen;
    copy_any(root + "/etc", dir_ + "/etc", seen);
    for (const std::string &app : entries(root + "/opt", true)) {
        std::string rel = "/opt/" + app + "/etc/settings";
        struct stat st;
        // stat follows links, so a linked settings file arrives in the copy as a regular file, and
        // changes to it do not reach the original.
        if (stat((root + rel).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
        make_dirs(dir_ + "/opt/" + app + "/etc");
        copy_file(root + rel, dir_ + rel, st.st_mode);
    }
    // These are the two stores outside /etc and /opt that backup_text() reads; one that is absent
    // is skipped.
    for (const char *store : {"/var/data/authorized_keys", "/var/data/tfa"}) {
        struct stat st;
        if (stat((root + store).c_str(), &st) != 0) continue;
        make_dirs(dir_ + "/var/data");
        copy_any(root + store, dir_ + store, seen);
    }
    make_dirs(dir_ + "/tmp");
}

// ---- Report -----------------------------------------------------------------

namespace {

void list_files(const std::string &base, const std::string &rel, std::set<std::string> &out) {
    DIR *d = opendir((base + "/" + rel).c_str());
    if (!d) return;
    std::vector<std::string> names;
    while (dirent *e = readdir(d))
        if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0) names.emplace_back(e->d_name);
    closedir(d);
    for (const std::string &n : names) {
        // Names are kept relative to base, such as etc/settings, so that the same file in two
        // trees gives the same entry.
        std::string r = rel.empty() ? n : rel + "/" + n;
        struct stat st;
        if (stat((base + "/" + r).c_str(), &st) != 0) continue;
        if (S_ISDIR(st.st_mode))
            list_files(base, r, out);
        else if (S_ISREG(st.st_mode))
            out.insert(r);
    }
}

bool read_all(const std::string &path, std::string &out) {
    FILE *f = fopen(path.c_str(), "rb");
    if (!f) return false;
    bool ok = read_stream(f, out);
    fclose(f);
    return ok;
}

bool is_settings(const std::string &rel) {
    std::string base = rel.substr(rel.rfind('/') + 1);
    // rfind with position 0 tests for a prefix. Below etc/ both settings and names like
    // settings.old count, at any depth; below opt/ only the exact name does.
    if (rel.rfind("etc/", 0) == 0 && (base == "settings" || base.rfind("settings.", 0) == 0))
        return true;
    return rel.rfind("opt/", 0) == 0 && base == "settings";
}

std::string shown(const std::string &key, const std::string &value) {
    // Secrets are handled before the length rule, so the report tells only whether one is empty,
    // not how long it is.
    if (is_secret(key)) return value.empty() ? "\"\"" : kMask;
    if (value.empty()) return "\"\"";
    // A value of 100 characters shows its first 40 and then "... (100 characters)".
    if (value.size() > 64) return value.substr(0, 40) + "... (" + std::to_string(value.size()) + " characters)";
    return value;
}

// Keys in file order with the value the settings lookup reads for each.
std::vector<std::pair<std::string, std::string>> settings_of(const std::string &path) {
    std::vector<std::pair<std::string, std::string>> out;
    FILE *f = cfg_open_file(path.c_str(), "r");
    if (!f) return out;
    std::set<std::string> seen;
    for (const std::string &line : split_lines(content_load(f))) {
        size_t eq = line.find('=');
        if (eq == std::string::npos || eq == 0) continue;
        std::string key = line.substr(0, eq);
        // A repeated key is listed once, under its first spelling: Name=1 and NAME=2 give one
        // entry, Name.
        if (!seen.insert(upper(key)).second) continue;
        // The value comes from the lookup and not from the line, so the report shows what a reader
        // of the setting gets. The returned string belongs to the caller.
        char *v = cfg_get_str(f, key.c_str());
        out.emplace_back(key, v ? v : "");
        free(v);
    }
    cfg_close(f);
    return out;
}

void settings_diff(const std::string &a, const std::string &b, std::ostream &out) {
    auto before = settings_of(a), after = settings_of(b);
    std::map<std::string, std::string> old;
    // Keys are matched in upper case but printed as written, so a change in a key's case alone is
    // not listed.
    for (auto &[k, v] : before) old[upper(k)] = v;
    std::set<std::string> now;
    bool any = false;
    for (auto &[k, v] : after) {
        now.insert(upper(k));
        auto it = old.find(upper(k));
        if (it == old.end()) {
            out << "  " << k << ": added " << shown(k, v) << "\n";
        } else if (it->second != v) {
            // Both sides would print as the same mask, so the line says only that the value
            // changed.
            if (is_secret(k))
                out << "  " << k << ": (secret changed)\n";
            else
                out << "  " << k << ": " << shown(k, it->second) << " -> " << shown(k, v) << "\n";
        } else {
            continue;
        }
        any = true;
    }
    for (auto &[k, v] : before)
        if (!now.count(upper(k))) {
            out << "  " << k << ": removed\n";
            any = true;
        }
    // report_changes() calls this for files whose bytes differ, so with no setting changed the
    // difference lies elsewhere, for instance in comments or the order of lines.
    if (!any) out << "  (rewritten: lines other than settings dropped)\n";
}

std::string mask_line(const std::string &rel, const std::string &line) {
    if (rel.rfind("var/data/tfa/", 0) == 0) return kMask;
    std::string base = rel.substr(rel.rfind('/') + 1);
    if (base == "shadow") {
        size_t a = line.find(':');
        // Without a colon the hash cannot be told from the name, so the whole line is masked.
        if (a == std::string::npos) return kMask;
        size_t b = line.find(':', a + 1);
        std::string hash = line.substr(a + 1, b == std::string::npos ? std::string::npos : b - a - 1);
        // These markers are not hashes and stay visible, so that a change from or to them can be
        // seen in the report.
        if (hash.empty() || hash == "*" || hash == "!" || hash == "x") return line;
        // Only the second field is replaced: in user:HASH:19000: the name and the later fields
        // still show.
        return line.substr(0, a + 1) + kMask + (b == std::string::npos ? "" : line.substr(b));
    }
    return line;
}

// Lines removed and added, by a longest common subsequence.
void line_diff(const std::string &rel, const std::vector<std::string> &a,
               const std::vector<std::string> &b, std::ostream &out) {
    const size_t n = a.size(), m = b.size();
    // The table below needs a cell for each pair of lines. Up to 2000 by 2000 lines are compared;
    // beyond that product both files are printed in full.
    if (n * m > 4000000) {
        for (const auto &l : a) out << "  - " << mask_line(rel, l) << "\n";
        for (const auto &l : b) out << "  + " << mask_line(rel, l) << "\n";
        return;
    }
    // L[i][j] is the length of the longest common subsequence of a from i and b from j. Filling it
    // from the end lets the walk below run forward and print in file order; the extra row and
    // column stay 0 for an empty rest.
    std::vector<std::vector<unsigned>> L(n + 1, std::vector<unsigned>(m + 1, 0));
    for (size_t i = n; i-- > 0;)
        for (size_t j = m; j-- > 0;)
            L[i][j] = a[i] == b[j] ? L[i + 1][j + 1] + 1 : std::max(L[i + 1][j], L[i][j + 1]);
    size_t i = 0, j = 0;
    bool any = false;
    while (i < n || j < m) {
        // On a tie the removal goes first: x, y against x, z skips x and then prints y as removed
        // before z as added.
        if (i < n && j < m && a[i] == b[j]) {
            i++, j++;
        } else if (i < n && (j == m || L[i + 1][j] >= L[i][j + 1])) {
            out << "  - " << mask_line(rel, a[i++]) << "\n";
            any = true;
        } else {
            out << "  + " << mask_line(rel, b[j++]) << "\n";
            any = true;
        }
    }
    // The lines match although the bytes differ, as when only a CR or the final newline changed;
    // split_lines() drops both.
    if (!any) out << "  (line ends changed)\n";
}

}  // namespace

int report_changes(const std::string &before, const std::string &after, std::ostream &out) {
    // The set merges the names of both trees, so a file found in only one is still visited, once
    // and in sorted order.
    std::set<std::string> files;
    for (const char *top : {"etc", "opt", "var/data"}) {
        list_files(before, top, files);
        list_files(after, top, files);
    }
    int changed = 0;
    for (const std::string &rel : files) {
        std::string a, b;
        bool has_a = read_all(before + "/" + rel, a);
        bool has_b = read_all(after + "/" + rel, b);
        // Comparing the flags too makes an empty file that appears or vanishes count as a change,
        // since an absent file also reads as empty text.
        if (has_a == has_b && a == b) continue;
        changed++;
        if (!has_b) {
            out << rel << " (removed)\n";
            continue;
        }
        out << rel << (has_a ? "" : " (new file)") << "\n";
        if (is_settings(rel) && has_a)
            settings_diff(before + "/" + rel, after + "/" + rel, out);
        else
            line_diff(rel, split_lines(a), split_lines(b), out);
    }
    return changed;
}

// ---- Passwords --------------------------------------------------------------

void wipe(std::string &s) {
    // Must come before clear(), which only resets the length and leaves the bytes in the buffer.
    if (!s.empty()) OPENSSL_cleanse(s.data(), s.size());
    s.clear();
}

std::string read_password(const std::string &path) {
    std::string line;
    if (path == "-") {
        bool tty = isatty(STDIN_FILENO);
        termios old{};
        // Prompt and hidden input apply only to a terminal; from a pipe the first line is read as
        // it comes.
        if (tty && tcgetattr(STDIN_FILENO, &old) == 0) {
            termios quiet = old;
            quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
            std::cerr << "Password: " << std::flush;
            // TCSAFLUSH also discards input typed before the prompt, so it does not become part of
            // the password.
            tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
            std::getline(std::cin, line);
            tcsetattr(STDIN_FILENO, TCSAFLUSH, &old);
            // The Enter key was not echoed either, so the line is ended here.
            std::cerr << "\n";
        } else {
            std::getline(std::cin, line);
        }
    } else {
        std::ifstream in(path);
        if (!in) throw std::runtime_error("cannot read the password file " + path);
        std::getline(in, line);
    }
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // Tested after the CR is removed, so a line holding only a CR is refused too, as is input that
    // ends before any text.
    if (line.empty()) throw std::runtime_error("the password is empty");
    return line;
}

}  // namespace tool
