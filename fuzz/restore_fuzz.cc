// Fuzzes a whole restore from a hostile backup: the plain reader, the
// decryption (a damaged and a valid encrypted form), the module merge with
// migration, and the script, account, two-factor and key restorers.
// Besides the sanitizers it checks what a restore must never do: leave a
// decrypted copy or an unfinished file set behind, or write through a
// planted link.
#include <dirent.h>
#include <fuzzer/FuzzedDataProvider.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "kestrel.h"
#include "restore/restore.h"

namespace {

std::string root;

void remove_tree(const std::string &path) {
    struct stat st;
    if (lstat(path.c_str(), &st) != 0) return;
    if (S_ISDIR(st.st_mode)) {
        chmod(path.c_str(), 0755);
        if (DIR *d = opendir(path.c_str())) {
            while (dirent *e = readdir(d)) {
                if (!strcmp(e->d_name, ".") || !strcmp(e->d_name, "..")) continue;
                remove_tree(path + "/" + e->d_name);
            }
            closedir(d);
        }
        rmdir(path.c_str());
    } else {
        unlink(path.c_str());
    }
}

void put(const std::string &rel, const std::string &data) {
    std::ofstream f(root + rel, std::ios::binary | std::ios::trunc);
    f << data;
}

std::string get(const std::string &rel) {
    std::ifstream f(root + rel, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

bool dir_empty(const std::string &rel) {
    DIR *d = opendir((root + rel).c_str());
    if (!d) return true;
    bool empty = true;
    while (dirent *e = readdir(d))
        if (strcmp(e->d_name, ".") && strcmp(e->d_name, "..")) empty = false;
    closedir(d);
    return empty;
}

const char kOutside[] = "must never change\n";

// A fresh small configuration with links planted in both stores.
void fresh_tree(const std::string &module_text) {
    remove_tree(root);
    for (const char *d : {"", "/etc", "/etc/rc.d", "/etc/scripts", "/etc/alt1", "/opt", "/opt/app",
                          "/opt/app/etc", "/var", "/var/data", "/var/data/tfa", "/var/data/tfa/web",
                          "/var/data/authorized_keys", "/tmp"})
        mkdir((root + d).c_str(), 0755);
    put("/etc/outside", kOutside);
    symlink((root + "/etc/outside").c_str(), (root + "/var/data/tfa/web/evil").c_str());
    symlink((root + "/etc/outside").c_str(), (root + "/var/data/authorized_keys/zed").c_str());
    put("/etc/settings.ppp", module_text);
    put("/etc/settings.eth", "ETH_IPADDR=10.0.0.1\nETH_DESC=\"a b\"\n");
    put("/etc/alt1/settings.eth", "ETH_IPADDR=10.0.0.1\n");
    put("/opt/app/etc/settings", module_text);
    put("/etc/rc.d/rc.local", "echo start\n");
    put("/etc/passwd", "root:x:0:0:root:/root:/bin/sh\nweb:x:1:1::/:/bin/sh\n");
}

// The backup encrypted as the firmware writes it, with a fixed salt.
std::string encrypt(const std::string &plain, const char *password) {
    const unsigned char salt[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    unsigned char key[32], iv[16];
    EVP_BytesToKey(EVP_aes_256_cbc(), EVP_sha256(), salt,
                   reinterpret_cast<const unsigned char *>(password),
                   static_cast<int>(strlen(password)), 1, key, iv);
    std::vector<unsigned char> raw(16 + plain.size() + 16);
    memcpy(raw.data(), "Salted__", 8);
    memcpy(raw.data() + 8, salt, 8);
    int n = 0, fin = 0;
    EVP_CIPHER_CTX *ctx = EVP_CIPHER_CTX_new();
    EVP_EncryptInit_ex(ctx, EVP_aes_256_cbc(), nullptr, key, iv);
    EVP_EncryptUpdate(ctx, raw.data() + 16, &n,
                      reinterpret_cast<const unsigned char *>(plain.data()),
                      static_cast<int>(plain.size()));
    EVP_EncryptFinal_ex(ctx, raw.data() + 16 + n, &fin);
    EVP_CIPHER_CTX_free(ctx);
    raw.resize(16 + static_cast<size_t>(n + fin));
    std::string b64(4 * ((raw.size() + 2) / 3) + 1, '\0');
    int len = EVP_EncodeBlock(reinterpret_cast<unsigned char *>(b64.data()), raw.data(),
                              static_cast<int>(raw.size()));
    b64.resize(static_cast<size_t>(len));
    std::string out;
    for (size_t i = 0; i < b64.size(); i += 64) out += b64.substr(i, 64) + "\n";
    return out;
}

}  // namespace

// The directory of the fuzzer's tree: KESTREL_FUZZ_DIR when set, else
// /dev/shm where it can be written (every input rebuilds the tree, which
// costs on a disk), else TMPDIR or /tmp.
static std::string tree_base() {
    if (const char *d = getenv("KESTREL_FUZZ_DIR"); d && *d) return d;
    struct stat st;
    if (stat("/dev/shm", &st) == 0 && S_ISDIR(st.st_mode) && access("/dev/shm", W_OK | X_OK) == 0)
        return "/dev/shm";
    const char *base = getenv("TMPDIR");
    return base && *base ? base : "/tmp";
}

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    std::string tmpl = tree_base() + "/kestrel-fuzz-XXXXXX";
    if (!mkdtemp(tmpl.data())) abort();
    root = tmpl;
    cfg_root_set(root.c_str());
    kst::set_log_hook([](int, const char *) {});
    atexit([] { remove_tree(root); });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    FuzzedDataProvider in(data, size);
    const int mode = in.ConsumeIntegralInRange<int>(0, 3);
    const int migrate = in.ConsumeBool();
    std::string module_text = in.ConsumeRandomLengthString(4096);
    std::string text = in.ConsumeRemainingBytesAsString();

    fresh_tree(module_text);
    const std::string backup = root + "/backup";
    int r;
    switch (mode) {
        case 0:  // plain
            put("/backup", text);
            r = complete_restore(backup.c_str(), nullptr, migrate);
            // Text that begins with the encrypted form's marker is taken for
            // an encrypted backup, rightly refused without a password; any
            // other plain backup never is.
            if (r < -1 && !(r == -2 && text.compare(0, 10, "U2FsdGVkX1") == 0)) abort();
            break;
        case 1:  // damaged encrypted form
            put("/backup", "U2FsdGVkX1" + text);
            r = complete_restore(backup.c_str(), "pw", migrate);
            break;
        case 2:  // valid encrypted form: must restore like the plain text
            put("/backup", encrypt(text, "pw"));
            r = complete_restore(backup.c_str(), "pw", migrate);
            if (r == -2) abort();
            break;
        default:  // the merge alone
            put("/backup", text);
            config_restore("settings.ppp", nullptr, backup.c_str(), migrate);
            config_restore((root + "/opt/app/etc/settings").c_str(), nullptr, backup.c_str(), 0);
            break;
    }
    if (!dir_empty("/tmp")) abort();                       // decrypted copy left behind
    if (!dir_empty("/var/data/kestrel/journal")) abort();  // a set not finished
    if (get("/etc/outside") != kOutside) abort();          // written through a link
    return 0;
}
