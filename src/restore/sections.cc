// Script sections: each rebuilds one file of the active profile from the
// backup's lines of its key.
#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "restore/restore.h"
#include "store/guard.h"
#include "store/internal.h"

namespace kst {

std::vector<lines> collect_sections(const lines &backup_lines, const char *const *keys,
                                    size_t count) {
    std::vector<lines> out(count);
    std::vector<size_t> len(count);
    size_t longest = 0;
    for (size_t i = 0; i < count; i++) {
        len[i] = strlen(keys[i]);
        longest = std::max(longest, len[i]);
    }
    for (std::string_view raw : backup_lines) {
        // Only a line whose "=" comes early enough can name a section, and
        // only a key of the length before it.
        size_t eq = raw.substr(0, longest + 1).find('=');
        if (eq == std::string_view::npos) continue;
        for (size_t i = 0; i < count; i++) {
            if (len[i] != eq || !ascii_ieq(raw.data(), keys[i], eq)) continue;
            // A line cut (at a NUL or carriage return) before its "="
            // names nothing.
            std::string_view line = cut_line(raw);
            if (eq < line.size()) out[i].push_back(line.substr(eq + 1));
            break;
        }
    }
    return out;
}

int section_restore_lines(const char *name, const char *profile, const lines &section,
                          restore_writes *writes) {
    if (section.empty()) return 0;
    std::string path;
    bool have_path;
    if (name[0] == '/') {
        path = name;
        have_path = true;
    } else {
        std::string prof = profile ? profile : profile_get();
        have_path = module_path(name, prof.c_str(), path);
    }
    if (!have_path) return 1;  // cannot be opened, so it differs

    std::string cur;
    if (read_file(path, cur) && split_lines(cur) == section) return 0;
    std::string out;
    for (std::string_view l : section) {
        out += l;
        out += '\n';
    }
    // A new script gets 0640; an existing one keeps its mode and owner. A
    // script whose directory does not exist counts as changed and is not
    // created.
    replace_options o;
    o.mode = 0640;
    if (writes)
        writes->stage(path, std::move(out), o, true);
    else
        atomic_replace(path, out, o);
    return 1;
}

}  // namespace kst

int section_restore(const char *name, const char *profile, const char *backup, const char *key) {
    if (!name || !backup || !key) return 0;
    return kst::guard(0, [&] {
        std::string text;
        if (!kst::read_file(backup, text)) return 0;
        const char *keys[] = {key};
        return kst::section_restore_lines(
            name, profile, kst::collect_sections(kst::split_lines(text), keys, 1)[0], nullptr);
    });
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

}  // extern "C"
