// Fuzzes the indexed lookup against the plain scan: the input is split at
// its first 0x01 byte into a list of keys (separated by 0x02) and the
// content of a settings file.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "kestrel.h"
#include "store/internal.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static char name[] = "/tmp/kestrel-fuzz-XXXXXX";
    static std::string path = [] {
        int fd = mkstemp(name);
        close(fd);
        atexit([] { unlink(name); });
        return std::string(name);
    }();
    std::string in(reinterpret_cast<const char *>(data), size);
    size_t cut = in.find('\x01');
    std::string keys_part = cut == std::string::npos ? "" : in.substr(0, cut);
    std::string content = cut == std::string::npos ? in : in.substr(cut + 1);
    std::vector<std::string> keys;
    size_t s = 0;
    while (true) {
        size_t e = keys_part.find('\x02', s);
        std::string k = keys_part.substr(s, e == std::string::npos ? std::string::npos : e - s);
        keys.push_back(k.substr(0, k.find('\0')));
        if (e == std::string::npos) break;
        s = e + 1;
    }
    FILE *w = fopen(path.c_str(), "wb");
    fwrite(content.data(), 1, content.size(), w);
    fclose(w);
    FILE *f = cfg_open_file(path.c_str(), "r");
    if (!f) return 0;
    kst::content_view view = kst::content_get(f);
    for (const std::string &k : keys) {
        const char *v1 = nullptr, *v2 = nullptr;
        size_t n1 = 0, n2 = 0;
        int a = cfg_find(f, k.c_str(), &v1, &n1);
        int b = kst::scan_find(view, k.c_str(), k.size(), &v2, &n2);
        if (a != b || (a && (v1 != v2 || n1 != n2))) abort();
    }
    cfg_close(f);
    return 0;
}
