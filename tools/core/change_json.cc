/*
 * Turns the texts of a file before and after a change into one JSON object. Settings files are
 * split into keys, whose values come from the library's own lookup on a private copy, and the two
 * key lists are then compared ignoring case. Values are compared as stored; masking and Base64
 * decoding happen only when an entry is written out. Files of other kinds get an empty key list.
 */
#include "core/change_json.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <vector>

#include "core/error.h"
#include "core/files.h"
#include "core/input.h"
#include "core/module.h"
#include "core/value.h"
#include "kestrel.h"
#include "core/owners.h"
#include "core/text.h"

namespace tool {
namespace {

using json = nlohmann::ordered_json;

// Without a slash rfind() gives npos, and npos + 1 wraps to 0, so the whole string is returned.
std::string base_name(const std::string &rel) { return rel.substr(rel.rfind('/') + 1); }

// Under /etc/ both "settings" and names such as "settings.eth" count, but not "settingsx"; under
// /opt/ only the exact name "settings" does, at any depth.
bool is_settings(const std::string &rel) {
    std::string base = base_name(rel);
    if (rel.rfind("/etc/", 0) == 0 && (base == "settings" || base.rfind("settings.", 0) == 0))
        return true;
    return rel.rfind("/opt/", 0) == 0 && base == "settings";
}

// Keys in file order with the value the settings lookup reads for each,
// from a private copy of the text (the lookup reads files).
std::vector<std::pair<std::string, std::string>> settings_of(const std::string &text) {
    std::vector<std::pair<std::string, std::string>> out;
    PrivateCopy copy(text);
    Stream f(cfg_open_file(copy.path().c_str(), "r"));
    if (!f) throw Failure(std::string("cannot read a copy of the file: ") + strerror(errno));
    const char *read_back = content_load(f.get());
    // The comparison ends at the first NUL of the copy, so a text with a NUL byte inside is
    // refused here too.
    if (text != read_back)
        throw Failure(std::string("cannot read a copy of the file: ") + strerror(EIO));
    std::set<std::string> seen;
    for (std::string_view line : tool::line_views(read_back, true)) {
        size_t eq = line.find('=');
        if (eq == std::string_view::npos || eq == 0) continue;
        std::string key(line.substr(0, eq));
        // A key on several lines, in whatever case, is listed once at its first place and in its
        // first spelling; the value is the lookup's, not that line's.
        if (!seen.insert(tool::upper(key)).second) continue;
        Malloced<char> v(cfg_get_str(f.get(), key.c_str()));
        out.emplace_back(key, v ? v.get() : "");
    }
    return out;
}

}  // namespace

std::string rel_path(const std::string &path) {
    std::string root = cfg_root_get();
    while (!root.empty() && root.back() == '/') root.pop_back();
    // The character after the root must be a slash: with root "/srv/a", "/srv/a/etc/x" becomes
    // "/etc/x" while "/srv/ab/etc/x" is returned unchanged. A root of "/" has been trimmed to
    // nothing and strips nothing.
    if (!root.empty() && path.compare(0, root.size(), root) == 0 &&
        (path.size() == root.size() || path[root.size()] == '/'))
        return path.substr(root.size());
    return path;
}

json file_change_json(const std::string &rel, const std::optional<std::string> &before,
                      const std::optional<std::string> &after) {
    const std::string file = base_name(rel);
    const cfg_catalogue_entry *e =
        file.rfind("settings.", 0) == 0 ? cfg_catalogue_find(file.c_str()) : nullptr;
    json keys = json::array();
    if (is_settings(rel)) {
        auto shown = [&](const std::string &key, const std::optional<std::string> &v) -> json {
            if (!v) return nullptr;
            // The mask is chosen before any decoding, so a secret Base64 field never reaches the
            // output. An absent secret is still null, which tells a key added or removed from one
            // changed.
            if (is_secret_key(file, key)) return kMask;
            const cfg_key_info *info = e && e->table ? cfg_key_info_find(e, key.c_str()) : nullptr;
            // A field that does not decode falls through and is shown as stored.
            if (info && (info->flags & CFG_KEY_BASE64))
                if (auto plain = base64_decode(*v)) return *plain;
            return *v;
        };
        std::vector<std::pair<std::string, std::string>> a, b;
        if (before) a = settings_of(*before);
        if (after) b = settings_of(*after);
        std::map<std::string, std::string> old, now;
        for (auto &[k, v] : a) old[tool::upper(k)] = v;
        for (auto &[k, v] : b) now[tool::upper(k)] = v;
        auto add = [&](const std::string &key, const std::optional<std::string> &x,
                       const std::optional<std::string> &y) {
            keys.push_back({{"key", key},
                            {"before", shown(key, x)},
                            {"after", shown(key, y)},
                            {"secret", is_secret_key(file, key)}});
        };
        // Keys of the new text come first in its order, then removed keys in the old order. From
        // A=1, B=2 to B=3, C=4 the entries are B (2 to 3), C (null to 4) and A (1 to null).
        for (auto &[k, v] : b) {
            auto it = old.find(tool::upper(k));
            if (it == old.end())
                add(k, std::nullopt, v);
            else if (it->second != v)
                add(k, it->second, v);
        }
        for (auto &[k, v] : a)
            if (!now.count(tool::upper(k))) add(k, v, std::nullopt);
    }
    return {{"path", rel},
            {"module", e ? json(e->name) : json()},
            {"status", !before  ? "created"
                       : !after ? "removed"
                                : "changed"},
            {"keys", keys}};
}

}  // namespace tool
