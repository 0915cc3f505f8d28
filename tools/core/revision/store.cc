// Reading the revision store and taking stock of the configuration's files.
#include "core/revision/store.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <nlohmann/json.hpp>
#include <set>

#include "core/error.h"
#include "core/files.h"
#include "core/revision/objects.h"
#include "kestrel.h"
#include "core/text.h"

namespace tool::rev {
namespace {

using json = nlohmann::json;

std::string errtext(const std::string &what, int e) { return what + ": " + strerror(e); }

// Names in dir; nullopt when it does not exist. Any other failure to read
// it throws: a list taken as empty would restart the numbering.
std::optional<std::vector<std::string>> names_in(const std::string &dir) {
    DIR *d = opendir(dir.c_str());
    if (!d) {
        if (errno == ENOENT) return std::nullopt;
        throw Failure(errtext("cannot read " + dir, errno));
    }
    std::vector<std::string> out;
    // readdir() returns null both at the end and on an error, and only errno tells them apart. It
    // is cleared before each call, since adding a name may have set it.
    errno = 0;
    while (dirent *e = readdir(d)) {
        // Skips "." and ".." and with them every hidden name.
        if (e->d_name[0] != '.') out.emplace_back(e->d_name);
        errno = 0;
    }
    // Kept before closedir(), which may overwrite errno.
    int e = errno;
    closedir(d);
    if (e) throw Failure(errtext("cannot read " + dir, e));
    // readdir() gives no useful order; numbers() relies on this sort to return its revisions
    // ascending.
    std::sort(out.begin(), out.end());
    return out;
}

// Whether path is a directory; a failing look (other than its absence)
// throws, so that no file of the configuration is left out of a manifest.
bool is_dir(const std::string &path) {
    // stat() follows symbolic links, so a link to a directory counts as one.
    struct stat st;
    if (stat(path.c_str(), &st) == 0) return S_ISDIR(st.st_mode);
    if (errno == ENOENT || errno == ENOTDIR) return false;
    throw Failure(errtext("cannot look at " + path, errno));
}

// Revision 12 gives "00000012.h". The zero padding makes the order of names the order of numbers,
// and numbers() accepts just this width of eight digits.
std::string number_name(unsigned n, const char *ext) {
    char buf[32];
    snprintf(buf, sizeof buf, "%08u.%s", n, ext);
    return buf;
}

std::string read_text(const std::string &path) {
    std::string text;
    if (!tool::read_file(path, text))
        throw Failure(errtext("cannot read " + path, errno ? errno : EIO));
    return text;
}

// A JSON null stands for a file that did not exist and gives a State with exists false. A missing
// or mistyped member throws a json exception, which header_from() turns into its "is damaged"
// failure.
State state_from(const json &j) {
    State s;
    if (j.is_null()) return s;
    s.exists = true;
    s.hash = j.at("hash").get<std::string>();
    s.stored = j.at("stored").get<size_t>();
    s.mode = j.at("mode").get<mode_t>();
    s.uid = j.at("uid").get<uid_t>();
    s.gid = j.at("gid").get<gid_t>();
    return s;
}

}  // namespace

std::string store_dir() { return root_path("/var/data/kestrel/revisions"); }
std::string objects_dir() { return store_dir() + "/objects"; }

// The limits of the store: the defaults of Bounds, overridden by the lines of the configuration
// file. A missing file is normal and leaves the defaults; one that cannot be read throws, so that
// limits somebody set are not silently ignored.
Bounds bounds() {
    Bounds b;
    std::string text;
    const std::string path = root_path("/var/data/kestrel/revisions.conf");
    if (!tool::read_file(path, text)) {
        if (errno == ENOENT) return b;
        throw Failure(errtext("cannot read " + path, errno));
    }
    for (const std::string &line : split_lines(text)) {
        size_t eq = line.find('=');
        // Lines without "=" are passed over, blank lines among them.
        if (eq == std::string::npos) continue;
        std::string k = line.substr(0, eq), v = line.substr(eq + 1);
        char *end = nullptr;
        errno = 0;
        unsigned long long n = strtoull(v.c_str(), &end, 10);
        // The value is checked before the key is looked at, so a bad value fails even under an
        // unknown key. Zero, an empty value, a number out of range and anything after the digits
        // are refused: "50" passes, "50 " and "50k" do not.
        if (v.empty() || *end || errno || n == 0)
            throw Failure(path + ": " + k + " takes a positive whole number, not " + v);
        if (k == "REVISIONS_MAX") b.max_count = static_cast<size_t>(n);
        if (k == "REVISIONS_MAX_BYTES") b.max_bytes = static_cast<size_t>(n);
    }
    return b;
}

// The revisions in the store, ascending, going by their header files: "00000012.h" counts as 12,
// while its manifest "00000012.m", the index and the objects directory are passed over. A store
// that does not exist has none. The naming of objects relies on this too: a store without a key
// file gets a new key only while this list is empty.
std::vector<unsigned> numbers() {
    std::vector<unsigned> out;
    auto names = names_in(store_dir());
    if (!names) return out;
    for (const std::string &name : *names) {
        if (name.size() != 10 || name.compare(8, 2, ".h") != 0) continue;
        if (!std::all_of(name.begin(), name.begin() + 8,
                         [](char c) { return c >= '0' && c <= '9'; }))
            continue;
        out.push_back(static_cast<unsigned>(std::stoul(name.substr(0, 8))));
    }
    return out;
}

namespace {

// The header as stored: "kestrel-revision 1", then one field a line, tab
// separated, "\\", tab and line feed escaped:
//   number N / time T / who W / kind K / command C
//   file PATH KEY_COUNT KEY...      (per changed file, then its states:)
//   before HASH STORED MODE UID GID (or "before -"), after likewise
// Listing reads every header, so plain lines rather than JSON (which older
// stores hold, and which is read too).
constexpr std::string_view kHeaderMagic = "kestrel-revision 1\n";

// A field after a tab (the line's first field is its key word).
void put_field(std::string &o, std::string_view f) {
    o += '\t';
    tool::put_field(o, f);
}

// Writes one state line. A file that did not exist gets a single "-" in place of the five fields,
// and the mode is written in octal, which state_of() must match when it reads the line back.
void put_state(std::string &o, const char *name, const State &s) {
    o += name;
    if (!s.exists) {
        put_field(o, "-");
    } else {
        put_field(o, s.hash);
        put_field(o, std::to_string(s.stored));
        char mode[16];
        snprintf(mode, sizeof mode, "%o", static_cast<unsigned>(s.mode));
        put_field(o, mode);
        put_field(o, std::to_string(s.uid));
        put_field(o, std::to_string(s.gid));
    }
    o += '\n';
}

// Reads the fields of a before or after line, with the key word still in f[0]. So an absent file
// has 2 fields and a present one 6. A mode field of "644" is read in base 8 and gives 0644. On
// false, s is left as an absent state.
bool state_of(const std::vector<std::string> &f, State &s) {
    s = State{};
    if (f.size() == 2 && f[1] == "-") return true;
    unsigned long long n[4];
    if (f.size() != 6 || f[1].empty() || !tool::parse_digits(f[2], 10, n[0]) ||
        !tool::parse_digits(f[3], 8, n[1]) || !tool::parse_digits(f[4], 10, n[2]) ||
        !tool::parse_digits(f[5], 10, n[3]))
        return false;
    s = {true,
         f[1],
         static_cast<size_t>(n[0]),
         static_cast<mode_t>(n[1]),
         static_cast<uid_t>(n[2]),
         static_cast<gid_t>(n[3])};
    return true;
}

// Reads the line format; the text must begin with the magic line, which header_from() has checked,
// since its length is cut off unseen. Returns nullopt at the first line that does not fit, and the
// caller reports the damage with the file's name.
std::optional<Header> header_from_lines(std::string_view text) {
    Header h;
    text.remove_prefix(kHeaderMagic.size());
    // One bit for each field that must be there: number 1, time 2, who 4, kind 8, command 16. All
    // five make 31, the value tested at the end. A repeated field is not refused; the later one
    // wins.
    unsigned seen = 0;  // number, time, who, kind, command
    while (!text.empty()) {
        size_t nl = text.find('\n');
        // header_text() ends every line with a line feed, so a last line without one means that
        // the text was cut short.
        if (nl == std::string_view::npos) return std::nullopt;
        std::vector<std::string> f = tool::get_fields(text.substr(0, nl));
        text.remove_prefix(nl + 1);
        unsigned long long n = 0;
        const std::string &k = f[0];
        if (k == "file") {
            if (f.size() < 3 || !tool::parse_digits(f[2], 10, n)) return std::nullopt;
            ChangedFile c;
            c.path = f[1];
            c.key_count = static_cast<size_t>(n);
            // The keys start at the fourth field and may be none. Their count is stored as a field
            // of its own and is not compared with them.
            c.keys.assign(f.begin() + 3, f.end());
            h.files.push_back(std::move(c));
            continue;
        }
        // A state belongs to the file line last read, so the order of lines matters. A state line
        // before any file line falls through to the checks below and makes the header damaged.
        if ((k == "before" || k == "after") && !h.files.empty()) {
            if (!state_of(f, k == "before" ? h.files.back().before : h.files.back().after))
                return std::nullopt;
            continue;
        }
        if (f.size() != 2) return std::nullopt;
        if (k == "number" && tool::parse_digits(f[1], 10, n)) {
            h.number = static_cast<unsigned>(n), seen |= 1;
        } else if (k == "time" && tool::parse_digits(f[1], 10, n)) {
            h.time = static_cast<int64_t>(n), seen |= 2;
        } else if (k == "who") {
            h.who = f[1], seen |= 4;
        } else if (k == "kind") {
            h.kind = f[1], seen |= 8;
        } else if (k == "command") {
            h.command = f[1], seen |= 16;
        } else {
            // Reached by an unknown key word, and also by a number or time whose digits do not
            // parse.
            return std::nullopt;
        }
    }
    if (seen != 31) return std::nullopt;
    return h;
}

}  // namespace

std::string header_text(const Header &h) {
    std::string o(kHeaderMagic);
    o += "number";
    put_field(o, std::to_string(h.number));
    o += "\ntime";
    // The reader takes digits without a sign, so a time before 1970 is stored as 0.
    put_field(o, std::to_string(h.time < 0 ? 0 : h.time));
    o += "\nwho";
    put_field(o, h.who);
    o += "\nkind";
    put_field(o, h.kind);
    o += "\ncommand";
    put_field(o, h.command);
    o += '\n';
    // Each file line must be followed by its own two states, as the reader attaches them to the
    // latest file.
    for (const ChangedFile &f : h.files) {
        o += "file";
        put_field(o, f.path);
        put_field(o, std::to_string(f.key_count));
        for (const std::string &k : f.keys) put_field(o, k);
        o += '\n';
        put_state(o, "before", f.before);
        put_state(o, "after", f.after);
    }
    return o;
}

// The magic line decides the format. Once it is found, a text that does not parse is damaged and
// is not tried as JSON; without it, the text must be the older JSON form. Either way damage ends
// in a Failure that begins with what.
Header header_from(const std::string &text, const std::string &what) {
    if (text.compare(0, kHeaderMagic.size(), kHeaderMagic) == 0) {
        if (auto h = header_from_lines(text)) return *h;
        throw Failure(what + " is damaged");
    }
    try {
        json j = json::parse(text);
        Header h;
        h.number = j.at("number").get<unsigned>();
        h.time = j.at("time").get<int64_t>();
        h.who = j.at("who").get<std::string>();
        h.kind = j.at("kind").get<std::string>();
        h.command = j.at("command").get<std::string>();
        for (const json &f : j.at("files"))
            h.files.push_back({f.at("path").get<std::string>(), state_from(f.at("before")),
                               state_from(f.at("after")),
                               f.at("keys").get<std::vector<std::string>>(),
                               f.at("key_count").get<size_t>()});
        return h;
    } catch (const json::exception &) {
        throw Failure(what + " is damaged");
    }
}

std::optional<Header> find_header(unsigned n) {
    const std::string path = store_dir() + "/" + number_name(n, "h");
    std::string text;
    if (!tool::read_file(path, text)) {
        // Only a missing header means that there is no such revision; any other failure to read it
        // throws, so that the two are not confused.
        if (errno == ENOENT) return std::nullopt;
        throw Failure(errtext("cannot read " + path, errno));
    }
    return header_from(text, path);
}

Header read_header(unsigned n) {
    auto h = find_header(n);
    if (!h) throw Failure("no revision " + std::to_string(n) + " (see kestrel history)");
    return *h;
}

// The text of a manifest, before compression. States in keep come first as "+HASH STORED": they
// name an object without giving it a path, and keep entries for absent files are left out. The
// files follow, one a line, sorted by path since Manifest is walked in its map order.
std::string manifest_text(const Manifest &m, const std::vector<State> &keep) {
    std::string out;
    char buf[96];
    for (const State &s : keep) {
        if (!s.exists) continue;
        snprintf(buf, sizeof buf, "+%s %zu\n", s.hash.c_str(), s.stored);
        out += buf;
    }
    for (const auto &[path, s] : m) {
        snprintf(buf, sizeof buf, "%s %zu %o %u %u ", s.hash.c_str(), s.stored,
                 static_cast<unsigned>(s.mode), static_cast<unsigned>(s.uid),
                 static_cast<unsigned>(s.gid));
        // The path is added outside the fixed buffer, as its length has no bound here. It comes
        // last on the line, so it may contain spaces.
        out += buf + path + "\n";
    }
    return out;
}

namespace {

// " " and v in base (8 or 10).
void put_number(std::string &out, unsigned long long v, unsigned base) {
    out += ' ';
    tool::append_digits(out, v, base);
}

// The next space-separated field of line from pos, as a number in base.
bool field(const std::string &line, size_t &pos, int base, unsigned long long &out) {
    size_t end = line.find(' ', pos);
    if (end == std::string::npos || end == pos) return false;
    out = 0;
    for (size_t i = pos; i < end; i++) {
        // A character below '0' wraps round to a huge unsigned value, so this one comparison
        // refuses what lies on either side of the digits. In base 8 it refuses 8 and 9 as well.
        unsigned d = static_cast<unsigned>(line[i] - '0');
        if (d >= static_cast<unsigned>(base)) return false;
        out = out * static_cast<unsigned>(base) + d;
    }
    pos = end + 1;
    return true;
}

}  // namespace

// Reads what manifest_text() wrote. With refs given, it also gathers each object the manifest
// names with its stored size, from "+" lines and file lines alike, whereas the returned map holds
// the files alone. Entries already in refs stay, so one map can be filled from several manifests.
Manifest manifest_from(const std::string &text, const std::string &what,
                       std::map<std::string, size_t> *refs) {
    Manifest m;
    size_t at = 0;
    while (at < text.size()) {
        size_t nl = text.find('\n', at);
        if (nl == std::string::npos) nl = text.size();
        // The added space ends the last field of a "+" line, which has no path after it. For "+ab
        // 12", the hash is "ab" and field() finds 12 closed by that space.
        const std::string line = text.substr(at, nl - at) + " ";
        at = nl + 1;
        const bool ref = line[0] == '+';
        size_t pos = ref ? 1 : 0;
        size_t sp = line.find(' ', pos);
        unsigned long long stored, mode, uid, gid;
        if (sp == std::string::npos || sp == pos) throw Failure(what + " is damaged");
        std::string hash = line.substr(pos, sp - pos);
        pos = sp + 1;
        if (!field(line, pos, 10, stored)) throw Failure(what + " is damaged");
        if (refs) (*refs)[hash] = static_cast<size_t>(stored);
        if (ref) continue;
        // The added space follows the path, so at least one character must stand before it; a line
        // whose path is empty is damaged.
        if (!field(line, pos, 8, mode) || !field(line, pos, 10, uid) ||
            !field(line, pos, 10, gid) || pos + 1 >= line.size())
            throw Failure(what + " is damaged");
        State s{true,
                std::move(hash),
                static_cast<size_t>(stored),
                static_cast<mode_t>(mode),
                static_cast<uid_t>(uid),
                static_cast<gid_t>(gid)};
        // Takes the rest of the line as the path, spaces included, and drops the one that was
        // added above.
        m[line.substr(pos, line.size() - 1 - pos)] = std::move(s);
    }
    return m;
}

Manifest read_manifest(unsigned n, std::map<std::string, size_t> *refs) {
    const std::string path = store_dir() + "/" + number_name(n, "m");
    return manifest_from(inflate(read_text(path), path), path, refs);
}

// Makes a path as given comparable with those in manifests. Runs of slashes become one, then the
// configured root is cut off, but only where a slash follows it: with the root /mnt/x,
// "/mnt//x/etc/a" becomes "/etc/a", while "/mnt/xy/a" stays as it is. A path outside the root is
// returned with only its slashes changed.
std::string below_root(const std::string &given) {
    std::string path;
    for (char c : given)
        if (c != '/' || path.empty() || path.back() != '/') path += c;
    const std::string r = cfg_root_get();
    if (!r.empty() && path.compare(0, r.size(), r) == 0 && path.size() > r.size() &&
        path[r.size()] == '/')
        return path.substr(r.size());
    return path;
}

std::string full_path(const std::string &rel) { return root_path(rel); }

// The paths, below the root, where configuration may lie. Most are not checked for existence, and
// a path may occur twice: snapshot() puts them in a set and passes over those that are missing.
std::vector<std::string> config_paths() {
    std::vector<std::string> out = {"/etc/settings", "/etc/passwd", "/etc/shadow"};
    for (const char *const *p = CFG_PROFILES; *p; p++) {
        // An empty profile name stands for /etc itself, which is listed without a look; any other
        // profile counts only if its directory exists.
        const std::string dir = **p ? "/etc/" + std::string(*p) : "/etc";
        if (**p && !is_dir(root_path(dir))) continue;
        for (const cfg_catalogue_entry *e = CFG_CATALOGUE; e->file; e++)
            out.push_back(dir + "/" + e->file);
        for (const cfg_backup_section *s = CFG_BACKUP_SECTIONS; s->key; s++)
            out.push_back(dir + "/" + s->file);
    }
    if (auto apps = names_in(root_path("/opt")))
        for (const std::string &a : *apps) out.push_back("/opt/" + a + "/etc/settings");
    if (auto users = names_in(root_path("/var/data/authorized_keys")))
        for (const std::string &u : *users) out.push_back("/var/data/authorized_keys/" + u);
    if (auto dirs = names_in(root_path("/var/data/tfa")))
        for (const std::string &d : *dirs) {
            const std::string rel = "/var/data/tfa/" + d;
            // An entry here is either a file of its own or a directory with one file per user,
            // which is searched one level deep.
            if (!is_dir(root_path(rel))) {
                out.push_back(rel);
                continue;
            }
            if (auto users = names_in(root_path(rel)))
                for (const std::string &u : *users) out.push_back(rel + "/" + u);
        }
    return out;
}

// What the last snapshot saw of each file, by path, so that the next can leave unchanged files
// unread. Each line holds the hash, eight numbers and the path, in the order index_text() writes
// them. One bad line discards the whole index, not just that line, so that no part of a damaged
// file is relied on.
std::map<std::string, Seen> read_index() {
    std::map<std::string, Seen> out;
    const std::string path = store_dir() + "/index";
    std::string text;
    if (!tool::read_file(path, text)) {
        if (errno == ENOENT) return out;
        throw Failure(errtext("cannot read " + path, errno));
    }
    // A damaged index only costs reading every file.
    size_t at = 0;
    while (at < text.size()) {
        size_t nl = text.find('\n', at);
        if (nl == std::string::npos) nl = text.size();
        const std::string line = text.substr(at, nl - at);
        at = nl + 1;
        size_t pos = line.find(' ');
        if (pos == std::string::npos || pos == 0 || pos > 64) return {};
        Seen s;
        s.state.exists = true;
        s.state.hash = line.substr(0, pos);
        pos++;
        unsigned long long n[8];
        // The second number is the mode, in octal; the others are decimal.
        for (int i = 0; i < 8; i++)
            if (!field(line, pos, i == 1 ? 8 : 10, n[i])) return {};
        if (pos >= line.size()) return {};
        s.state.stored = static_cast<size_t>(n[0]);
        s.state.mode = static_cast<mode_t>(n[1]);
        s.state.uid = static_cast<uid_t>(n[2]);
        s.state.gid = static_cast<gid_t>(n[3]);
        s.size = static_cast<long long>(n[4]), s.mtime = static_cast<long long>(n[5]);
        s.ctime = static_cast<long long>(n[6]), s.ino = static_cast<long long>(n[7]);
        out[line.substr(pos)] = std::move(s);
    }
    return out;
}

std::string index_text(const std::map<std::string, Seen> &index) {
    std::string out;
    for (const auto &[path, s] : index) {
        out += s.state.hash;
        put_number(out, s.state.stored, 10);
        put_number(out, s.state.mode, 8);
        put_number(out, s.state.uid, 10);
        put_number(out, s.state.gid, 10);
        // The index never holds a negative size or time (unseen: no line).
        for (long long v : {s.size, s.mtime, s.ctime, s.ino})
            put_number(out, static_cast<unsigned long long>(v < 0 ? 0 : v), 10);
        out += ' ';
        out += path;
        out += '\n';
    }
    return out;
}

// Takes stock of every known file. One whose stat data matches the index keeps its recorded state;
// any other is read, named by its content and, if the store lacks that object, compressed. Nothing
// is written here: fresh and packed carry the new objects in plain and compressed form, and seen
// holds the data for the next index.
Snapshot snapshot(const std::vector<std::string> &extra) {
    Snapshot snap;
    std::map<std::string, Seen> index = read_index();
    std::set<std::string> paths;
    for (const std::string &p : config_paths()) paths.insert(p);
    for (const std::string &p : extra) paths.insert(p);
    // Paths in the index are looked at again even when config_paths() does not list them, so a
    // file once taken in through extra stays tracked.
    for (const auto &[p, s] : index) paths.insert(p);
    for (const std::string &rel : paths) {
        const std::string full = root_path(rel);
        struct stat st;
        if (stat(full.c_str(), &st) != 0) {
            // A file that is gone gets no entry at all; its absence from the map is what shows the
            // removal.
            if (errno == ENOENT || errno == ENOTDIR) continue;
            throw Failure(errtext("cannot look at " + full, errno));
        }
        if (!S_ISREG(st.st_mode)) continue;
        auto it = index.find(rel);
        // Seconds and nanoseconds as one number, the form the index stores: 5 s and 20 ns give
        // 5000000020.
        const long long mt = st.st_mtim.tv_sec * 1000000000LL + st.st_mtim.tv_nsec;
        const long long ct = st.st_ctim.tv_sec * 1000000000LL + st.st_ctim.tv_nsec;
        State s;
        // All four must match. The change time is there because a program can set the modification
        // time back after writing, and the inode because a file may have been replaced by another
        // of the same size.
        if (it != index.end() && it->second.size == static_cast<long long>(st.st_size) &&
            it->second.mtime == mt && it->second.ctime == ct &&
            it->second.ino == static_cast<long long>(st.st_ino)) {
            s = it->second.state;
        } else {
            std::string data;
            if (!tool::read_file(full, data))
                throw Failure(errtext("cannot read " + full, errno ? errno : EIO));
            s.exists = true;
            s.hash = object_name(data);
            // Copied before data is moved into fresh below. Files matched through the index are
            // not read and so have no entry in content.
            snap.content[rel] = data;
            // Another file of this snapshot had the same content and its object is not stored yet;
            // its compressed size is used again, and one object serves both.
            if (auto p = snap.packed.find(s.hash); p != snap.packed.end()) {
                s.stored = p->second.size();
            } else if (!have_object(s.hash)) {
                std::string z = deflate(data);
                s.stored = z.size();
                snap.packed.emplace(s.hash, std::move(z));
                snap.fresh.emplace(s.hash, std::move(data));
            } else {
                s.stored = stored_size(s.hash);
            }
        }
        s.exists = true;
        // Mode and owner come from this stat even when the hash came from the index. The mask
        // drops the file type, so 0100644 becomes 0644.
        s.mode = st.st_mode & 07777;
        s.uid = st.st_uid;
        s.gid = st.st_gid;
        snap.files[rel] = s;
        Seen seen;
        seen.state = s;
        // These values were taken before the file was read. If it is written to after that stat,
        // its times no longer match and the next snapshot reads it again.
        seen.size = static_cast<long long>(st.st_size);
        seen.mtime = mt, seen.ctime = ct, seen.ino = static_cast<long long>(st.st_ino);
        snap.seen[rel] = seen;
    }
    return snap;
}

namespace {
constexpr std::string_view kUsageHeader = "kestrel-usage 1\n";
}  // namespace

// Reads the store's usage figures. A missing file, another first line or any line that does not
// fit gives nullopt, never a part of the figures; only a failure to read the file throws.
std::optional<Usage> read_usage() {
    const std::string path = store_dir() + "/usage";
    std::string text;
    if (!tool::read_file(path, text)) {
        if (errno == ENOENT) return std::nullopt;
        throw Failure(errtext("cannot read " + path, errno));
    }
    if (text.compare(0, kUsageHeader.size(), kUsageHeader) != 0) return std::nullopt;
    Usage u;
    size_t at = kUsageHeader.size();
    while (at < text.size()) {
        size_t nl = text.find('\n', at);
        if (nl == std::string::npos) return std::nullopt;
        // With the space added, the last number ends as field() needs, and pos must then stand
        // exactly at the line's end. For "rev 7", reading 7 moves pos from 4 to 6, the length of
        // the line with its space; anything further on the line is refused.
        const std::string line = text.substr(at, nl - at) + " ";
        at = nl + 1;
        unsigned long long a = 0, b = 0;
        size_t pos = 4;
        if (line.compare(0, 4, "rev ") == 0) {
            if (!field(line, pos, 10, a) || pos != line.size()) return std::nullopt;
            // The file records only the revision's number, so its bytes start at 0 here.
            u.own[static_cast<unsigned>(a)] = 0;
        } else if (line.compare(0, 4, "obj ") == 0) {
            size_t sp = line.find(' ', pos);
            if (sp == std::string::npos || sp == pos) return std::nullopt;
            std::string hash = line.substr(pos, sp - pos);
            pos = sp + 1;
            if (!field(line, pos, 10, a) || !field(line, pos, 10, b) || pos != line.size())
                return std::nullopt;
            u.objects[hash] = {static_cast<size_t>(a), static_cast<unsigned>(b)};
        } else {
            return std::nullopt;
        }
    }
    return u;
}

// The counterpart of read_usage(). The bytes in own are not written, so they do not survive a
// round trip; the two figures of each object do.
std::string usage_text(const Usage &u) {
    std::string out(kUsageHeader);
    for (const auto &[n, bytes] : u.own) {
        out += "rev";
        put_number(out, n, 10);
        out += '\n';
    }
    for (const auto &[hash, o] : u.objects) {
        out += "obj ";
        out += hash;
        put_number(out, o.first, 10);
        put_number(out, o.second, 10);
        out += '\n';
    }
    return out;
}

}  // namespace tool::rev
