#include "core/backup.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <stdexcept>

#include "kestrel.h"
#include "core/error.h"
#include "core/owners.h"
#include "core/files.h"
#include "core/value.h"
#include "core/text.h"

namespace tool {
namespace {

// A settings line whose key a restore would take for a section of its own.
bool section_key(const std::string &key) {
    std::string k = tool::upper(key);
    if (k == "PASSWD" || k == "SHADOW" || k == "PUBKEY" || k == "TFA") return true;
    for (const cfg_backup_section *s = CFG_BACKUP_SECTIONS; s->key; s++)
        if (k == s->key) return true;
    return false;
}

// The lines of an open settings file; false when it cannot be read.
bool stream_lines(Stream f, std::vector<std::string> &lines) {
    if (!f) return false;
    std::string text;
    bool ok = read_stream(f.get(), text);
    f.reset();
    if (ok) lines = split_lines(text);
    return ok;
}

// The lines of a file opened like cfg_open() does (name, profile); false
// when it does not exist. A file that is there but cannot be read fails the
// backup, which would otherwise lack it without a word.
bool profile_lines(const char *name, const char *profile, std::vector<std::string> &lines) {
    errno = 0;
    Stream f(cfg_open(name, profile, "r"));
    if (!f && errno == ENOENT) return false;
    if (stream_lines(std::move(f), lines)) return true;
    throw Failure(std::string("cannot read ") + name + ": " + strerror(errno ? errno : EIO) +
                  "; no backup written");
}

bool path_lines(const std::string &path, std::vector<std::string> &lines) {
    return stream_lines(Stream(cfg_open_file(path.c_str(), "r")), lines);
}

// The settings lines of one file, without the keys a restore would read as
// sections of their own.
void settings_lines(const std::vector<std::string> &lines, const std::string &where,
                    std::string &out, std::vector<std::string> &warnings) {
    for (const std::string &line : lines) {
        size_t eq = line.find('=');
        // Lines without an equals sign, such as blank ones, are dropped without a warning.
        if (eq == std::string::npos) continue;
        if (section_key(line.substr(0, eq))) {
            // The warning names the key but not its value, which may be secret.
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
    // The colon separates the fields of a block: a user a:b would give PUBKEY=a:b:key, which reads
    // as user a. A slash or a dot name would point to another place in the tree.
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
    // rel stays without the root, so a warning names the path as it is on the router; only the
    // open adds the root.
    for (const std::string &app : entries(root_path("/opt"), true)) {
        std::string rel = "/opt/" + app + "/etc/settings";
        lines.clear();
        if (path_lines(root_path(rel), lines)) settings_lines(lines, rel, out, warnings);
    }

    for (const cfg_backup_section *s = CFG_BACKUP_SECTIONS; s->key; s++) {
        lines.clear();
        if (!profile_lines(s->file, nullptr, lines)) continue;
        // Whole lines are kept here, with or without an equals sign: for a section key K, the line
        // "x y" becomes "K=x y".
        for (const std::string &line : lines) out += std::string(s->key) + "=" + line + "\n";
    }

    std::vector<std::string> passwd, shadow;
    bool have_passwd = profile_lines("passwd", "", passwd);
    bool have_shadow = profile_lines("shadow", "", shadow);
    if (have_passwd || have_shadow) {
        // Accounts are backed up from both files or not at all. Both flags are false only for
        // files that do not exist, so a tree without accounts passes.
        if (!have_shadow) throw std::runtime_error("cannot read " + root_path("/etc/shadow"));
        if (!have_passwd) throw std::runtime_error("cannot read " + root_path("/etc/passwd"));
        if (passwd.size() != shadow.size())
            warnings.push_back(
                "/etc/passwd and /etc/shadow differ in their number of lines; "
                "a restore will leave the accounts alone");
        for (const std::string &l : passwd) out += "PASSWD=" + l + "\n";
        for (const std::string &l : shadow) out += "SHADOW=" + l + "\n";
    }

    const std::string keys = root_path("/var/data/authorized_keys");
    for (const std::string &user : entries(keys, false)) {
        lines.clear();
        // The name is tested first, so a path is built only from a plain one. One bad file costs
        // only its own keys, not the backup.
        if (!plain_name(user) || !path_lines(keys + "/" + user, lines)) {
            warnings.push_back("authorized keys of " + user + " left out");
            continue;
        }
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
            // The three fields are directory, user and text, so the line t of user u in directory
            // d becomes TFA=d:u:t.
            for (const std::string &l : lines)
                if (!l.empty()) out += "TFA=" + dir + ":" + user + ":" + l + "\n";
        }
    }
    return out;
}

std::string encrypt_backup(const std::string &plain, const std::string &password) {
    char *salted = nullptr;
    size_t len = 0;
    switch (cfg_cipher_encrypt(plain.data(), plain.size(), password.c_str(), &salted, &len)) {
        case 0: break;
        case ELIBACC: throw Failure("cannot encrypt the backup: " + cipher_library_error());
        case ENOMEM: throw std::bad_alloc();
        default: throw std::runtime_error("encryption failed");
    }
    const Malloced<char> raw(salted);
    // Base64 in lines of 64 characters, as the enc command writes it.
    return base64_encode_lines(std::string_view(salted, len));
}

std::string cipher_library_error() {
    const Malloced<char> why(cfg_cipher_library_error());
    if (!why) throw std::bad_alloc();
    return why.get();
}

void write_backup(const std::string &path, const std::string &text) {
    // Only a regular file is replaced (through a link: its target), never a
    // device, FIFO, socket or directory that happens to have the name.
    struct stat st;
    if (stat(path.c_str(), &st) == 0) {
        if (!S_ISREG(st.st_mode))
            throw Failure("cannot write " + path + ": it is " + file_kind(st.st_mode) +
                          ", not a regular file; a backup is written only to a regular file");
    } else if (errno != ENOENT) {
        throw Failure("cannot write " + path + ": " + strerror(errno));
    }
    // Replaced whole, readable by its owner only: the backup holds secrets.
    if (int e = cfg_file_replace(path.c_str(), text.data(), text.size(), 0600, CFG_REPLACE_ALWAYS))
        throw Failure("cannot write " + path + ": " + strerror(e));
}

// ---- Passwords --------------------------------------------------------------

void wipe(std::string &s) {
    if (!s.empty()) explicit_bzero(s.data(), s.size());
    s.clear();
}

// The first line of standard input, without its line end (stdio, not
// std::cin: no translation unit of the tool includes <iostream>).
static std::string stdin_line() {
    std::string line;
    for (int c; (c = getc(stdin)) != EOF && c != '\n';) line += static_cast<char>(c);
    return line;
}

std::string read_password(const std::string &path) {
    std::string line;
    if (path == "-") {
        bool tty = isatty(STDIN_FILENO);
        termios old{};
        if (tty && tcgetattr(STDIN_FILENO, &old) == 0) {
            termios quiet = old;
            quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
            fputs("Password: ", stderr);
            tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
            line = stdin_line();
            tcsetattr(STDIN_FILENO, TCSAFLUSH, &old);
            fputs("\n", stderr);
        } else {
            line = stdin_line();
        }
    } else {
        std::ifstream in(path);
        if (!in) throw std::runtime_error("cannot read the password file " + path);
        std::getline(in, line);
    }
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) throw std::runtime_error("the password is empty");
    return line;
}

}  // namespace tool
