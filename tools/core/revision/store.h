// The revision store: what every change left the configuration as.
//
// Under <root>/var/data/kestrel/revisions/ (directories 0700, files 0600,
// since the objects hold whole files, secrets included):
//   NNNNNNNN.h   the header: number, time, who, kind, command (secrets
//                masked), the files the change changed (their state before
//                and after) with the keys it changed; `history` reads only
//                these
//   NNNNNNNN.m   the manifest, zlib-compressed: every file of the
//                configuration after the change (path below the root, hash,
//                stored size, mode, owner)
//   objects/H    every file version once, named by a keyed hash of its
//                content (objects.h), zlib-compressed
//   key          the store's own random key for those names (16 bytes)
//   index        the newest manifest with each file's size, times and inode,
//                so that the next revision reads only files that changed
//   usage        what each revision and object takes, for the bound
//   live         per module the state its services were last started from
//   pending      the change waiting for confirmation and its rollback
// A revision is written in the same file set as its change. The store keeps
// at most max_count revisions and max_bytes (revisions.conf beside it:
// REVISIONS_MAX=50, REVISIONS_MAX_BYTES=1048576), oldest dropped first, the
// newest always; objects nothing refers to any more are removed with them.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tool::rev {

// One file at one moment; content by hash (absent: exists false).
struct State {
    bool exists = false;
    std::string hash;
    size_t stored = 0;  // bytes of its object
    mode_t mode = 0;
    uid_t uid = 0;
    gid_t gid = 0;
    bool operator==(const State &o) const {
        return exists == o.exists &&
               (!exists || (hash == o.hash && mode == o.mode && uid == o.uid && gid == o.gid));
    }
};

// Path below the root ("/etc/settings.eth") to its state; only files that
// exist.
using Manifest = std::map<std::string, State>;

struct ChangedFile {
    std::string path;
    State before, after;
    std::vector<std::string> keys;  // settings keys the change changed (the first kShownKeys)
    size_t key_count = 0;           // how many it changed
};
// Keys a header names per file; revert reads the whole list from the files.
inline constexpr size_t kShownKeys = 20;

struct Header {
    unsigned number = 0;
    int64_t time = 0;
    std::string who;      // the user, or "web <address> session <id>"
    std::string kind;     // set, batch, profile, restore, revert, rollback, apply, recover
    std::string command;  // secrets masked
    std::vector<ChangedFile> files;
};

struct Bounds {
    size_t max_count = 50;
    size_t max_bytes = 1024 * 1024;
};

std::string store_dir();
std::string objects_dir();
// The bounds from revisions.conf (defaults for missing keys).
Bounds bounds();

// The revision numbers present, ascending. Throws Failure when the store's
// directory cannot be read (never an empty list for a read error).
std::vector<unsigned> numbers();
// The header of revision n; nullopt when the store does not hold it.
std::optional<Header> find_header(unsigned n);
Header read_header(unsigned n);  // throws Failure "no revision N"
// refs: every object the revision uses, with its stored size.
Manifest read_manifest(unsigned n, std::map<std::string, size_t> *refs = nullptr);

// Every file the configuration comprises, below the root: the profile file,
// the module files and script sections of every profile, the applications'
// settings, the accounts, authorized keys and two-factor secrets.
std::vector<std::string> config_paths();

// The path below the root of a full path.
std::string below_root(const std::string &full);
std::string full_path(const std::string &rel);

// Header and manifest as stored.
std::string header_text(const Header &h);
Header header_from(const std::string &text, const std::string &what);
// keep: the objects the revision's diff needs besides its own files (the
// states its change replaced), stored as "+HASH SIZE" lines.
std::string manifest_text(const Manifest &m, const std::vector<State> &keep = {});
Manifest manifest_from(const std::string &text, const std::string &what,
                       std::map<std::string, size_t> *refs = nullptr);

// The stat fields the index keeps.
struct Seen {
    State state;
    long long size = -1, mtime = 0, ctime = 0, ino = 0;
};

// The files of the configuration as they stand, with the content of each
// file the index does not vouch for (new objects: hash -> content).
struct Snapshot {
    Manifest files;
    std::map<std::string, Seen> seen;          // for the next index
    std::map<std::string, std::string> fresh;   // hash -> content read now
    std::map<std::string, std::string> packed;  // hash -> its object (zlib)
    std::map<std::string, std::string> content;  // path -> content read now (hash in files)
};
// extra: paths to look at as well. Throws Failure on a read error.
Snapshot snapshot(const std::vector<std::string> &extra = {});

// The index as text.
std::map<std::string, Seen> read_index();
std::string index_text(const std::map<std::string, Seen> &index);

// What the store's revisions take, for its bound without reading every
// manifest ("usage", written with each revision): the revisions it covers,
// per object its stored size and the newest revision that uses it (an
// object is needed by the revisions from some number on exactly when that
// one is at least the number).
struct Usage {
    std::map<unsigned, size_t> own;  // revisions covered (their bytes: not stored)
    std::map<std::string, std::pair<size_t, unsigned>> objects;  // hash -> stored, newest use
};
// nullopt when there is none or it is damaged (the manifests are read then).
std::optional<Usage> read_usage();
std::string usage_text(const Usage &u);

}  // namespace tool::rev
