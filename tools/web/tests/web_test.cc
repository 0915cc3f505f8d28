// The page as a browser meets it: `kestrel --root COPY serve` as a real
// process on a loopback port chosen by the kernel, on a private copy of the
// sample router, driven by an HTTP client.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <httplib.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/module.h"
#include "core/value.h"
#include "kestrel.h"

namespace fs = std::filesystem;

namespace {

std::string env(const char *name) {
    const char *v = getenv(name);
    return v ? v : "";
}

std::string read_file(const fs::path &p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Every file of a tree with its content, to show that nothing changed;
// the library's lock files are no configuration.
std::map<std::string, std::string> snapshot(const fs::path &root) {
    std::map<std::string, std::string> out;
    for (auto &e : fs::recursive_directory_iterator(root)) {
        std::string rel = fs::relative(e.path(), root).string();
        if (e.is_regular_file() && rel.rfind("var/lock/", 0) != 0) out[rel] = read_file(e.path());
    }
    return out;
}

// The files that differ between two snapshots.
std::vector<std::string> differ(const std::map<std::string, std::string> &a,
                                const std::map<std::string, std::string> &b) {
    std::vector<std::string> out;
    for (auto &[k, v] : a)
        if (!b.count(k) || b.at(k) != v) out.push_back(k);
    for (auto &[k, v] : b)
        if (!a.count(k)) out.push_back(k);
    return out;
}

std::string line_of(const std::string &text, const std::string &key) {
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(key + "=", 0) == 0) return line;
    return "";
}

// A kestrel serve process on its own copy of the sample tree.
class ServeProcess {
  public:
    ServeProcess(const fs::path &root, std::vector<std::string> extra) {
        std::vector<std::string> argv;
        std::istringstream emu(env("KESTREL_EMULATOR"));
        for (std::string w; emu >> w;) argv.push_back(w);
        argv.push_back(std::string(KESTREL_BIN));
        argv.push_back("--root");
        argv.push_back(root.string());
        argv.push_back("serve");
        for (auto &a : extra) argv.push_back(a);
        int out[2];
        if (pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
        pid_ = fork();
        if (pid_ == 0) {
            dup2(out[1], 1);
            dup2(out[1], 2);
            std::vector<char *> args;
            for (auto &a : argv) args.push_back(a.data());
            args.push_back(nullptr);
            execvp(args[0], args.data());
            _exit(127);
        }
        close(out[1]);
        fd_ = out[0];
        // The first line names the address to open.
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (output().find('\n') == std::string::npos && alive() &&
               std::chrono::steady_clock::now() < until)
            pump(100);
        first_line_ = output().substr(0, output().find('\n'));
        reader_ = std::thread([this] {
            while (pump(-1)) {
            }
        });
    }
    ~ServeProcess() {
        if (!exited_) stop();
        if (reader_.joinable()) reader_.join();
        close(fd_);
    }

    const std::string &first_line() const { return first_line_; }
    std::string output() {
        std::lock_guard<std::mutex> lock(mutex_);
        return out_;
    }
    // SIGTERM, then the exit status (-1: did not exit by itself in time).
    int stop() {
        kill(pid_, SIGTERM);
        return wait_exit();
    }
    int wait_exit() {
        for (int i = 0; i < 200; i++) {
            int st;
            if (waitpid(pid_, &st, WNOHANG) == pid_) {
                exited_ = true;
                return WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
        exited_ = true;
        return -1;
    }

  private:
    bool alive() { return kill(pid_, 0) == 0; }
    bool pump(int timeout_ms) {
        pollfd p{fd_, POLLIN, 0};
        if (poll(&p, 1, timeout_ms) <= 0) return timeout_ms >= 0;
        char buf[4096];
        ssize_t n = read(fd_, buf, sizeof buf);
        if (n <= 0) return false;
        std::lock_guard<std::mutex> lock(mutex_);
        out_.append(buf, static_cast<size_t>(n));
        return true;
    }

    pid_t pid_ = -1;
    int fd_ = -1;
    bool exited_ = false;
    std::string first_line_, out_;
    std::mutex mutex_;
    std::thread reader_;
};

// A signed-in browser: the session cookie and the CSRF token of the pages.
struct Browser {
    std::string host;
    int port = 0;
    std::string cookie, csrf;

    httplib::Client client() const {
        httplib::Client c(host, port);
        c.set_read_timeout(60);
        return c;
    }
    httplib::Headers headers() const { return {{"Cookie", cookie}}; }
    httplib::Result get(const std::string &path) const { return client().Get(path, headers()); }
    // A form posted as the page posts it (multipart), with the CSRF token.
    httplib::Result post(const std::string &path, httplib::MultipartFormDataItems items,
                         bool with_csrf = true) const {
        if (with_csrf) items.push_back({"csrf", csrf, "", ""});
        return client().Post(path, headers(), items);
    }
};

std::string csrf_of(const std::string &page) {
    std::smatch m;
    std::regex re(R"~(name="csrf" value="([0-9a-f]{64})")~");
    return std::regex_search(page, m, re) ? m[1].str() : "";
}

class Web : public ::testing::Test {
  protected:
    void SetUp() override {
        const char *tmp = getenv("TMPDIR");
        std::string tmpl = std::string(tmp && *tmp ? tmp : "/tmp") + "/kestrel-web-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
        dir_ = tmpl;
        root_ = dir_ / "router";
        fs::copy(fs::path(std::string(KESTREL_EXAMPLES)) / "router", root_,
                 fs::copy_options::recursive | fs::copy_options::copy_symlinks);
        // The dry run's scratch copies go below the test's directory.
        setenv("TMPDIR", dir_.c_str(), 1);
    }
    void TearDown() override {
        if (server_) {
            EXPECT_EQ(server_->stop(), 0) << "SIGTERM stops the server cleanly";
        }
        server_.reset();
        fs::remove_all(dir_);
    }

    void start(std::vector<std::string> extra = {"--listen", "127.0.0.1:0"}) {
        server_ = std::make_unique<ServeProcess>(root_, extra);
        std::smatch m;
        const std::string &line = server_->first_line();
        ASSERT_TRUE(std::regex_match(line, m, std::regex(R"~(http://127\.0\.0\.1:(\d+)(/\S*))~")))
            << line;
        b_.host = "127.0.0.1";
        b_.port = std::stoi(m[1].str());
        ASSERT_GT(b_.port, 0);
        login_path_ = m[2].str();
    }
    void sign_in() {
        auto r = b_.client().Get(login_path_);
        ASSERT_TRUE(r);
        ASSERT_EQ(r->status, 303);
        EXPECT_EQ(r->get_header_value("Location"), "/");
        std::string set = r->get_header_value("Set-Cookie");
        EXPECT_NE(set.find("HttpOnly"), std::string::npos);
        EXPECT_NE(set.find("SameSite=Strict"), std::string::npos);
        b_.cookie = set.substr(0, set.find(';'));
        auto page = b_.get("/");
        ASSERT_TRUE(page);
        ASSERT_EQ(page->status, 200);
        b_.csrf = csrf_of(page->body);
        ASSERT_FALSE(b_.csrf.empty());
    }
    std::string eth() { return read_file(root_ / "etc/settings.eth"); }

    fs::path dir_, root_;
    std::unique_ptr<ServeProcess> server_;
    Browser b_;
    std::string login_path_;
};

TEST_F(Web, SignInOnceThenEveryModuleIsListed) {
    start();
    EXPECT_EQ(login_path_.rfind("/login?token=", 0), 0u);
    // Nothing is served before the sign-in, and no value leaks in a refusal.
    for (const char *path : {"/", "/module/eth", "/backup", "/restore"}) {
        auto r = b_.client().Get(path);
        ASSERT_TRUE(r);
        EXPECT_EQ(r->status, 403) << path;
        EXPECT_EQ(r->body.find("192.168.1.1"), std::string::npos) << path;
    }
    auto forged = b_.client().Get("/login?token=" + std::string(64, '0'));
    ASSERT_TRUE(forged);
    EXPECT_EQ(forged->status, 403);
    sign_in();
    // The token works once.
    auto again = b_.client().Get(login_path_);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->status, 403);
    EXPECT_FALSE(again->has_header("Set-Cookie"));

    auto r = b_.get("/");
    ASSERT_TRUE(r);
    for (const char *mod : {"eth", "ipsec", "wifi_ap", "fw", "ppp"})
        EXPECT_NE(r->body.find("<a href=\"/module/" + std::string(mod) + "\">" + mod + "</a>"),
                  std::string::npos)
            << mod;
    EXPECT_NE(r->body.find("<td>4</td>"), std::string::npos) << "four IPsec instances";
    EXPECT_NE(r->body.find("<option value=\"default\" selected>"), std::string::npos);

    // Security headers on pages, refusals and static files alike.
    auto refused = b_.client().Get("/");
    auto css = b_.client().Get("/static/style.css");
    ASSERT_TRUE(refused && css);
    EXPECT_EQ(css->status, 200);
    for (const httplib::Result *res : {&r, &refused, &css}) {
        const httplib::Response &x = **res;
        std::string csp = x.get_header_value("Content-Security-Policy");
        EXPECT_NE(csp.find("script-src 'self'"), std::string::npos);
        EXPECT_EQ(csp.find("unsafe-inline"), std::string::npos);
        EXPECT_EQ(x.get_header_value("X-Frame-Options"), "DENY");
        EXPECT_EQ(x.get_header_value("X-Content-Type-Options"), "nosniff");
        EXPECT_EQ(x.get_header_value("Cache-Control"), "no-store");
    }
    // No inline script in any page.
    EXPECT_EQ(r->body.find("<script>"), std::string::npos);
}

TEST_F(Web, ForeignHostOriginAndMissingCsrfAreRefused) {
    start();
    sign_in();
    const std::string before = eth();
    httplib::MultipartFormDataItems change = {{"ETH_IPADDR", "192.168.1.77", "", ""}};

    // DNS rebinding: a page under another name reaches the same port.
    for (const std::string &host : std::vector<std::string>{
             "attacker.example", "attacker.example:" + std::to_string(b_.port),
             std::string("127.0.0.1"), "localhost:" + std::to_string(b_.port)}) {
        auto h = b_.client().Get("/module/eth", {{"Cookie", b_.cookie}, {"Host", host}});
        ASSERT_TRUE(h);
        EXPECT_EQ(h->status, 421) << host;
        EXPECT_EQ(h->body.find("192.168.1.1"), std::string::npos);
    }

    auto cross = b_.client().Post(
        "/module/eth", {{"Cookie", b_.cookie}, {"Origin", "http://attacker.example"}},
        httplib::MultipartFormDataItems{{"ETH_IPADDR", "192.168.1.77", "", ""},
                                        {"csrf", b_.csrf, "", ""}});
    ASSERT_TRUE(cross);
    EXPECT_EQ(cross->status, 403);

    auto none = b_.post("/module/eth", change, false);
    ASSERT_TRUE(none);
    EXPECT_EQ(none->status, 403);
    Browser wrong = b_;
    wrong.csrf = std::string(64, 'a');
    auto bad = wrong.post("/module/eth", change);
    ASSERT_TRUE(bad);
    EXPECT_EQ(bad->status, 403);
    auto profile = wrong.post("/profile", {{"profile", "alt1", "", ""}});
    ASSERT_TRUE(profile);
    EXPECT_EQ(profile->status, 403);
    // Without a session the CSRF token alone is worth nothing.
    Browser stranger = b_;
    stranger.cookie = "kestrel_session_" + std::to_string(b_.port) + "=" + std::string(64, 'b');
    auto anon = stranger.post("/module/eth", change);
    ASSERT_TRUE(anon);
    EXPECT_EQ(anon->status, 403);
    EXPECT_EQ(eth(), before);
    EXPECT_EQ(line_of(read_file(root_ / "etc/settings"), "PROFILE"), "PROFILE=");

    // The same form from the page's own origin goes through.
    auto same = b_.client().Post(
        "/module/eth",
        {{"Cookie", b_.cookie}, {"Origin", "http://127.0.0.1:" + std::to_string(b_.port)}},
        httplib::MultipartFormDataItems{{"ETH_IPADDR", "192.168.1.77", "", ""},
                                        {"csrf", b_.csrf, "", ""}});
    ASSERT_TRUE(same);
    EXPECT_EQ(same->status, 200);
    EXPECT_EQ(line_of(eth(), "ETH_IPADDR"), "ETH_IPADDR=192.168.1.77");
}

TEST_F(Web, ModulePageShowsEveryKeyAsItsField) {
    // A stored value that breaks its rule, and a key the table does not know.
    std::string file = read_file(root_ / "etc/settings.eth");
    file.replace(file.find("ETH_DHCP_STAT_MAC2=00:0a:14:80:01:24"), 36,
                 "ETH_DHCP_STAT_MAC2=00:0a:14:80:zz");
    std::ofstream(root_ / "etc/settings.eth") << file << "ETH_FROM_NEWER_FIRMWARE=<b>on</b>\n";
    start();
    sign_in();
    auto r = b_.get("/module/eth");
    ASSERT_TRUE(r);
    ASSERT_EQ(r->status, 200);
    const std::string &p = r->body;
    EXPECT_NE(
        p.find(R"~(<input type="text" id="f-ETH_IPADDR" name="ETH_IPADDR" value="192.168.1.1">)~"),
        std::string::npos);
    // A choice list as a selection, showing labels for the stored values.
    std::smatch m;
    ASSERT_TRUE(std::regex_search(
        p, m, std::regex(R"~(<select id="f-ETH_BRIDGED" name="ETH_BRIDGED">(.*?)</select>)~")));
    EXPECT_NE(m[1].str().find(R"~(<option value="0" selected>no</option>)~"), std::string::npos);
    // Secrets: a password field that never carries the stored value.
    EXPECT_NE(
        p.find(
            R"~(<input type="password" id="f-ETH2_IEEE8021X_PASSWORD" name="ETH2_IEEE8021X_PASSWORD" value="")~"),
        std::string::npos);
    // A Base64-stored field in its plain form.
    EXPECT_NE(p.find("-----BEGIN CERTIFICATE-----"), std::string::npos);
    EXPECT_EQ(p.find("LS0tLS1CRUdJTiBDRVJUSUZJQ0FURS0tLS0t"), std::string::npos);
    EXPECT_NE(
        p.find(
            R"~(<span class="stored" id="stored-ETH_DHCP_STAT_MAC2">The stored value breaks: )~"),
        std::string::npos);
    EXPECT_EQ(p.find(R"~(id="stored-ETH_DHCP_STAT_MAC1")~"), std::string::npos);
    // Shown, escaped, and not a field of the form.
    EXPECT_NE(
        p.find("<td class=\"key\">ETH_FROM_NEWER_FIRMWARE</td><td>&lt;b&gt;on&lt;/b&gt;</td>"),
        std::string::npos);
    EXPECT_EQ(p.find("name=\"ETH_FROM_NEWER_FIRMWARE\""), std::string::npos);
    // Grouped by instance.
    EXPECT_NE(p.find("ETH2_BOOTPROTO"), p.npos);
    EXPECT_LT(p.find("ETH_MTU"), p.find("<legend>", p.find("ETH_MTU")));

    auto ipsec = b_.get("/module/ipsec");
    ASSERT_TRUE(ipsec);
    ASSERT_EQ(ipsec->status, 200);
    for (const char *id : {"1st", "2nd", "3rd", "4th"})
        EXPECT_NE(ipsec->body.find("<legend>ipsec " + std::string(id) + "</legend>"),
                  std::string::npos)
            << id;
    auto missing = b_.get("/module/nosuch");
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing->status, 404);
}

TEST_F(Web, SaveLandsInTheFileAndApplyRunsTheHook) {
    start();
    sign_in();
    const std::string before = eth();
    // Every field as the browser sends it, one changed, the secret empty.
    auto page = b_.get("/module/eth");
    ASSERT_TRUE(page);
    httplib::MultipartFormDataItems form;
    std::regex input(R"~(<input type="(text|password)" id="f-\w+" name="(\w+)" value="([^"]*)">)~");
    for (auto it = std::sregex_iterator(page->body.begin(), page->body.end(), input);
         it != std::sregex_iterator(); ++it) {
        std::string name = (*it)[2], value = (*it)[3];
        if (name == "ETH_IPADDR") value = "192.168.1.2";
        form.push_back({name, value, "", ""});
    }
    ASSERT_GT(form.size(), 20u);
    auto r = b_.post("/module/eth", form);
    ASSERT_TRUE(r);
    ASSERT_EQ(r->status, 200) << r->body;
    EXPECT_NE(r->body.find("1 value saved to settings.eth"), std::string::npos);
    const std::string after = eth();
    EXPECT_EQ(line_of(after, "ETH_IPADDR"), "ETH_IPADDR=192.168.1.2");
    // The untouched secret is kept, and so is every other line.
    EXPECT_EQ(line_of(after, "ETH2_IEEE8021X_PASSWORD"),
              line_of(before, "ETH2_IEEE8021X_PASSWORD"));
    std::string expect = before;
    expect.replace(expect.find("ETH_IPADDR=192.168.1.1"), 22, "ETH_IPADDR=192.168.1.2");
    EXPECT_EQ(after, expect);

    // Apply runs the change hook of the touched instance and shows it.
    ASSERT_NE(r->body.find(R"~(<input type="hidden" name="instance" value="0">)~"),
              std::string::npos);
    auto a = b_.post("/module/eth/apply", {{"instance", "0", "", ""}});
    ASSERT_TRUE(a);
    EXPECT_EQ(a->status, 200) << a->body;
    EXPECT_NE(a->body.find("<span class=\"ok\">done</span>"), std::string::npos);
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (server_->output().find("eth: would") == std::string::npos &&
           std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_NE(server_->output().find("eth: would"), std::string::npos) << server_->output();

    // Each hook's result of its own: a failing service script shows as failed.
    std::ofstream(root_ / "etc/rc.d/init.d/ipsec1") << "#!/bin/sh\nexit 3\n";
    auto f = b_.post("/module/ipsec/apply", {{"instance", "0", "", ""}, {"instance", "1", "", ""}});
    ASSERT_TRUE(f);
    EXPECT_EQ(f->status, 500);
    EXPECT_NE(f->body.find("<td>ipsec 1st</td><td><span class=\"failed\">failed"),
              std::string::npos)
        << f->body;
    EXPECT_NE(f->body.find("<td>ipsec 2nd</td><td><span class=\"ok\">done"), std::string::npos);
}

TEST_F(Web, RefusedValueShownAtItsFieldAndNothingWritten) {
    start();
    sign_in();
    const std::string before = eth();
    struct Case {
        httplib::MultipartFormDataItems form;
        std::string refused;  // the key whose field shows the refusal
    } cases[] = {
        // A non-contiguous netmask, beside an acceptable change and a secret.
        {{{"ETH_IPADDR", "192.168.1.5", "", ""},
          {"ETH_NETMASK", "255.0.255.0", "", ""},
          {"ETH2_IEEE8021X_PASSWORD", "typed-secret-42", "", ""}},
         "ETH_NETMASK"},
        {{{"ETH_MTU", "15x0", "", ""}}, "ETH_MTU"},
        // A rule over two values: the DHCP pool outside the LAN's subnet.
        {{{"ETH_DHCP_POOL_LO", "10.0.0.5", "", ""}}, "ETH_DHCP_POOL_LO"},
    };
    for (const Case &t : cases) {
        auto r = b_.post("/module/eth", t.form);
        ASSERT_TRUE(r);
        EXPECT_EQ(r->status, 422) << t.refused;
        std::smatch m;
        ASSERT_TRUE(std::regex_search(r->body, m,
                                      std::regex("<span class=\"why\" id=\"why-" + t.refused +
                                                 "\">" + t.refused + ": ([^<]+)</span>")))
            << t.refused;
        EXPECT_FALSE(m[1].str().empty());
        const std::regex why("class=\"why\"");
        EXPECT_EQ(std::distance(std::sregex_iterator(r->body.begin(), r->body.end(), why),
                                std::sregex_iterator()),
                  1)
            << t.refused << ": only the refused field";
        EXPECT_NE(r->body.find("nothing was written"), std::string::npos);
        // The typed values stay in the form, except a secret.
        EXPECT_NE(r->body.find("value=\"" + t.form[0].content + "\""), std::string::npos);
        EXPECT_EQ(r->body.find("typed-secret-42"), std::string::npos);
        EXPECT_EQ(eth(), before) << t.refused;
    }
}

TEST_F(Web, SaveWaitsForTheModuleLockOfAnotherWriter) {
    start();
    sign_in();
    // Another writer (a shell's kestrel set) holds the module's lock.
    cfg_root_set(root_.c_str());
    cfg_lock *held = cfg_lock_module("settings.eth", 0);
    ASSERT_NE(held, nullptr);
    std::thread post([&] {
        auto r = b_.post("/module/eth", {{"ETH_MTU", "1400", "", ""}});
        ASSERT_TRUE(r);
        EXPECT_EQ(r->status, 200);
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_EQ(line_of(eth(), "ETH_MTU"), "ETH_MTU=1500") << "written while the lock was held";
    cfg_unlock(held);
    post.join();
    EXPECT_EQ(line_of(eth(), "ETH_MTU"), "ETH_MTU=1400");
    cfg_root_set(nullptr);
}

TEST_F(Web, ProfileSwitchedOnTheOverview) {
    start();
    sign_in();
    auto r = b_.post("/profile", {{"profile", "alt1", "", ""}});
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 303);
    EXPECT_EQ(line_of(read_file(root_ / "etc/settings"), "PROFILE"), "PROFILE=alt1");
    auto page = b_.get("/");
    ASSERT_TRUE(page);
    EXPECT_NE(page->body.find("<option value=\"alt1\" selected>"), std::string::npos);
    // A profile without its directory is refused and the active one stays.
    auto bad = b_.post("/profile", {{"profile", "alt2", "", ""}});
    ASSERT_TRUE(bad);
    EXPECT_EQ(bad->status, 422);
    EXPECT_NE(bad->body.find("id=\"profile-error\""), std::string::npos);
    EXPECT_EQ(line_of(read_file(root_ / "etc/settings"), "PROFILE"), "PROFILE=alt1");
    auto back = b_.post("/profile", {{"profile", "default", "", ""}});
    ASSERT_TRUE(back);
    EXPECT_EQ(line_of(read_file(root_ / "etc/settings"), "PROFILE"), "PROFILE=");
}

TEST_F(Web, UploadsAboveTheLimitAreRefused) {
    start();
    sign_in();
    const auto before = snapshot(root_);
    std::string big = read_file(fs::path(std::string(KESTREL_EXAMPLES)) / "backup.txt");
    while (big.size() < (2u << 20)) big += big;
    auto r = b_.post("/restore", {{"backup", big, "big.txt", "text/plain"}});
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 413);
    EXPECT_EQ(differ(snapshot(root_), before), std::vector<std::string>{});
    // The server goes on serving.
    auto ok = b_.get("/restore");
    ASSERT_TRUE(ok);
    EXPECT_EQ(ok->status, 200);
}

TEST_F(Web, RestoreShowsTheDryRunThenChangesTheFiles) {
    start();
    sign_in();
    const auto before = snapshot(root_);
    std::string backup = read_file(fs::path(std::string(KESTREL_EXAMPLES)) / "backup.txt");
    auto plan = b_.post("/restore", {{"backup", backup, "backup.txt", "text/plain"}});
    ASSERT_TRUE(plan);
    ASSERT_EQ(plan->status, 200) << plan->body;
    EXPECT_NE(plan->body.find("etc/settings.eth"), std::string::npos);
    EXPECT_NE(plan->body.find("Nothing has been written yet"), std::string::npos);
    EXPECT_EQ(differ(snapshot(root_), before), std::vector<std::string>{})
        << "the dry run touches nothing";

    auto done = b_.post("/restore/confirm", {});
    ASSERT_TRUE(done);
    ASSERT_EQ(done->status, 200) << done->body;
    EXPECT_NE(done->body.find("<li class=\"key\">/etc/settings.eth</li>"), std::string::npos);
    EXPECT_EQ(done->body.find("id=\"failed\""), std::string::npos);
    // The backup's values are in the files now.
    std::string eth_after = eth();
    EXPECT_NE(eth_after, before.at("etc/settings.eth"));
    EXPECT_EQ(line_of(eth_after, "ETH_IPADDR"), line_of(backup, "ETH_IPADDR"));
    // The upload is used once.
    auto twice = b_.post("/restore/confirm", {});
    ASSERT_TRUE(twice);
    EXPECT_EQ(twice->status, 409);
}

TEST_F(Web, EncryptedBackupRoundTrip) {
    start();
    sign_in();
    // A download encrypted with a typed password...
    auto enc = b_.post("/backup", {{"password", "pw-of-the-test", "", ""}});
    ASSERT_TRUE(enc);
    ASSERT_EQ(enc->status, 200);
    EXPECT_EQ(enc->body.rfind("U2FsdGVkX1", 0), 0u) << "openssl's Salted__ header";
    EXPECT_EQ(enc->body.find("ETH_IPADDR"), std::string::npos);
    EXPECT_NE(enc->get_header_value("Content-Disposition").find("attachment"), std::string::npos);
    auto plain = b_.post("/backup", {});
    ASSERT_TRUE(plain);
    EXPECT_NE(plain->body.find("ETH_IPADDR=192.168.1.1"), std::string::npos);

    // ...refused without or with a wrong password, nothing changed...
    const auto before = snapshot(root_);
    auto nopw = b_.post("/restore", {{"backup", enc->body, "b.enc", ""}});
    ASSERT_TRUE(nopw);
    EXPECT_EQ(nopw->status, 422);
    auto wrong =
        b_.post("/restore", {{"backup", enc->body, "b.enc", ""}, {"password", "nope", "", ""}});
    ASSERT_TRUE(wrong);
    EXPECT_EQ(wrong->status, 422);
    EXPECT_EQ(wrong->body.find("nope"), std::string::npos);
    // ...and with it, restoring the router's own backup changes no setting.
    auto same = b_.post(
        "/restore", {{"backup", enc->body, "b.enc", ""}, {"password", "pw-of-the-test", "", ""}});
    ASSERT_TRUE(same);
    EXPECT_EQ(same->status, 200) << same->body;
    EXPECT_NE(same->body.find("Nothing has been written yet"), std::string::npos) << same->body;
    EXPECT_EQ(same->body.find("etc/settings"), std::string::npos) << same->body;
    EXPECT_EQ(differ(snapshot(root_), before), std::vector<std::string>{});
}

// The secrets of the tree and of the sample backup: stored form and, for
// Base64 ones, plain form.
std::set<std::string> secrets_of(const std::vector<std::string> &texts) {
    std::set<std::string> out;
    const std::vector<tool::Module> modules = tool::all_modules();
    for (const std::string &text : texts) {
        std::istringstream in(text);
        for (std::string line; std::getline(in, line);) {
            size_t eq = line.find('=');
            if (eq == std::string::npos || eq == 0) continue;
            std::string key = line.substr(0, eq), value = line.substr(eq + 1);
            if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
                value = value.substr(1, value.size() - 2);
            bool secret = tool::secret_by_name(key);
            for (const tool::Module &m : modules)
                secret = secret || tool::is_secret_key(m.entry->file, key);
            if (!secret || value.size() < 6) continue;
            out.insert(value);
            if (auto plain = tool::base64_decode(value); plain && plain->size() >= 6)
                out.insert(*plain);
        }
    }
    return out;
}

TEST_F(Web, NoSecretInAnyPageOrLogLine) {
    start();
    sign_in();
    std::vector<std::string> texts;
    for (auto &[path, content] : snapshot(root_ / "etc"))
        if (path.find("settings") != std::string::npos) texts.push_back(content);
    std::string backup = read_file(fs::path(std::string(KESTREL_EXAMPLES)) / "backup.txt");
    texts.push_back(backup);
    std::set<std::string> secrets = secrets_of(texts);
    ASSERT_GT(secrets.size(), 10u);
    ASSERT_TRUE(secrets.count("Dot1x-key-2024"));

    std::vector<std::string> pages;
    auto overview = b_.get("/");
    ASSERT_TRUE(overview);
    pages.push_back(overview->body);
    std::regex link(R"~(href="(/module/\w+)")~");
    for (auto it = std::sregex_iterator(overview->body.begin(), overview->body.end(), link);
         it != std::sregex_iterator(); ++it) {
        auto r = b_.get((*it)[1]);
        ASSERT_TRUE(r);
        EXPECT_EQ(r->status, 200) << (*it)[1];
        pages.push_back(r->body);
    }
    ASSERT_GT(pages.size(), 30u);
    for (const char *p : {"/backup", "/restore"}) pages.push_back(b_.get(p)->body);
    auto plan = b_.post("/restore", {{"backup", backup, "backup.txt", "text/plain"}});
    ASSERT_TRUE(plan);
    pages.push_back(plan->body);
    auto done = b_.post("/restore/confirm", {});
    ASSERT_TRUE(done);
    pages.push_back(done->body);
    pages.push_back(server_->output());
    for (const std::string &s : secrets)
        for (const std::string &p : pages) {
            ASSERT_EQ(p.find(s), std::string::npos) << "secret " << s.substr(0, 3) << "... shown";
        }
}

TEST_F(Web, PasswordSignInIsRateLimited) {
    fs::path pw = dir_ / "pw";
    std::ofstream(pw) << "correct horse\n";
    // Another address than loopback needs the password.
    {
        ServeProcess open(root_, {"--listen", "192.0.2.1:0"});
        EXPECT_EQ(open.wait_exit(), 2);
        EXPECT_NE(open.output().find("--password-file"), std::string::npos);
    }
    start({"--listen", "127.0.0.1:0", "--password-file", pw.string()});
    EXPECT_EQ(login_path_, "/login");
    auto r = b_.client().Get("/");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 303);
    auto form = b_.client().Get("/login");
    ASSERT_TRUE(form);
    std::string set = form->get_header_value("Set-Cookie");
    std::string cookie = set.substr(0, set.find(';'));
    std::string csrf = csrf_of(form->body);
    ASSERT_FALSE(csrf.empty());
    auto attempt = [&](const std::string &password) {
        return b_.client().Post("/login", {{"Cookie", cookie}},
                                httplib::Params{{"csrf", csrf}, {"password", password}});
    };
    for (int i = 0; i < 5; i++) {
        auto w = attempt("wrong " + std::to_string(i));
        ASSERT_TRUE(w);
        EXPECT_EQ(w->status, 403);
    }
    auto limited = attempt("correct horse");
    ASSERT_TRUE(limited);
    EXPECT_EQ(limited->status, 429);
    EXPECT_FALSE(limited->has_header("Set-Cookie"));
    EXPECT_EQ(server_->stop(), 0);

    // A fresh server lets the right password in, with a new session id.
    start({"--listen", "127.0.0.1:0", "--password-file", pw.string()});
    form = b_.client().Get("/login");
    ASSERT_TRUE(form);
    set = form->get_header_value("Set-Cookie");
    cookie = set.substr(0, set.find(';'));
    csrf = csrf_of(form->body);
    auto ok = attempt("correct horse");
    ASSERT_TRUE(ok);
    ASSERT_EQ(ok->status, 303);
    std::string session = ok->get_header_value("Set-Cookie");
    session = session.substr(0, session.find(';'));
    EXPECT_NE(session, cookie);
    auto page = b_.client().Get("/module/eth", {{"Cookie", session}});
    ASSERT_TRUE(page);
    EXPECT_EQ(page->status, 200);
    auto old = b_.client().Get("/module/eth", {{"Cookie", cookie}});
    ASSERT_TRUE(old);
    EXPECT_NE(old->status, 200);
}

}  // namespace

// ---- The change history and apply with rollback ----------------------------

// A stand-in eth service script that logs the address it finds.
void logging_eth(const fs::path &root) {
    const fs::path script = root / "etc/rc.d/init.d/eth";
    std::ofstream(script) << "#!/bin/sh\necho \"eth ${1:-} $(grep '^ETH_IPADDR=' '"
                          << (root / "etc/settings.eth").string() << "')\" >> '"
                          << (root / "runs.log").string() << "'\n";
    fs::permissions(script, fs::perms::owner_all | fs::perms::group_read | fs::perms::others_read);
}

// The log of the stand-in once it holds lines lines (the hook starts the
// script without waiting for it), or what it holds after 5 s.
std::string log_of(const fs::path &root, size_t lines) {
    std::string text;
    for (int i = 0; i < 50; i++) {
        text = fs::exists(root / "runs.log") ? read_file(root / "runs.log") : "";
        if (static_cast<size_t>(std::count(text.begin(), text.end(), '\n')) >= lines) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return text;
}

bool watchdog_gone(const fs::path &root, int seconds) {
    for (int i = 0; i < seconds * 10; i++) {
        if (!fs::exists(root / "var/run/kestrel-confirm.pid")) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
}

TEST_F(Web, HistoryShowsPageChangesAndRevertsThem) {
    start();
    sign_in();
    const std::string before = eth();
    logging_eth(root_);
    auto saved = b_.post("/module/eth", {{"ETH_IPADDR", "192.168.1.5", "", ""},
                                         {"ETH2_IEEE8021X_PASSWORD", "Page-secret-1", "", ""}});
    ASSERT_TRUE(saved);
    ASSERT_EQ(saved->status, 200) << saved->body;
    auto list = b_.get("/history");
    ASSERT_TRUE(list);
    ASSERT_EQ(list->status, 200);
    EXPECT_NE(
        list->body.find("web: set eth ETH_IPADDR=192.168.1.5 ETH2_IEEE8021X_PASSWORD=********"),
        std::string::npos)
        << list->body;
    auto entry = b_.get("/history/1");
    ASSERT_TRUE(entry);
    ASSERT_EQ(entry->status, 200);
    EXPECT_NE(entry->body.find("ETH_IPADDR: 192.168.1.1 -&gt; 192.168.1.5"), std::string::npos)
        << entry->body;
    EXPECT_NE(entry->body.find("ETH2_IEEE8021X_PASSWORD: (secret changed)"), std::string::npos);
    for (const auto &page : {list->body, entry->body})
        EXPECT_EQ(page.find("Page-secret-1"), std::string::npos);

    auto reverted = b_.post("/history/1/revert", {{"apply", "1", "", ""}});
    ASSERT_TRUE(reverted);
    ASSERT_EQ(reverted->status, 200) << reverted->body;
    EXPECT_NE(reverted->body.find("Done as revision"), std::string::npos)
        << reverted->body;
    EXPECT_EQ(eth(), before);
    EXPECT_EQ(log_of(root_, 1), "eth restart ETH_IPADDR=192.168.1.1\n");
    auto missing = b_.get("/history/9");
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing->status, 404);
}

TEST_F(Web, HistoryPreviewsRollbackAndRevertAndComparesWithNow) {
    start();
    sign_in();
    const std::string before = eth();
    ASSERT_EQ(b_.post("/module/eth", {{"ETH_MTU", "1400", "", ""}})->status, 200);
    ASSERT_EQ(b_.post("/module/eth", {{"ETH_MTU", "1300", "", ""}})->status, 200);
    auto list = b_.get("/history");
    ASSERT_TRUE(list);
    EXPECT_NE(list->body.find("<td>web 127.0.0.1 session "), std::string::npos) << list->body;
    auto now = b_.get("/history/1/now");
    ASSERT_TRUE(now);
    EXPECT_NE(now->body.find("ETH_MTU: 1400 -&gt; 1300"), std::string::npos) << now->body;
    // Revision 2 changed ETH_MTU again: the revert of 1 names it.
    auto revert = b_.get("/history/1/revert");
    ASSERT_TRUE(revert);
    EXPECT_NE(revert->body.find("ETH_MTU of /etc/settings.eth was changed again by revision 2"),
              std::string::npos)
        << revert->body;
    auto refused = b_.post("/history/1/revert", {});
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->status, 409);
    auto plan = b_.get("/history/1/rollback");
    ASSERT_TRUE(plan);
    EXPECT_NE(plan->body.find("This undoes revisions"), std::string::npos) << plan->body;
    EXPECT_NE(plan->body.find("ETH_MTU: 1300 -&gt; 1400"), std::string::npos);
    auto done = b_.post("/history/1/rollback", {});
    ASSERT_TRUE(done);
    ASSERT_EQ(done->status, 200) << done->body;
    EXPECT_EQ(line_of(eth(), "ETH_MTU"), "ETH_MTU=1400");
    auto forced = b_.post("/history/1/revert", {{"force", "1", "", ""}});
    ASSERT_TRUE(forced);
    ASSERT_EQ(forced->status, 200) << forced->body;
    EXPECT_EQ(eth(), before);
    // A rollback time from a form is a whole number of seconds in range.
    for (const char *bad : {"4294967297", "1e3", "5x", "0"}) {
        auto r = b_.post("/history/1/rollback", {{"confirm", "1", "", ""}, {"seconds", bad, "", ""}});
        ASSERT_TRUE(r);
        EXPECT_EQ(r->status, 400) << bad;
    }
}

TEST_F(Web, ApplyWithRollbackUnconfirmedPutsTheFilesBack) {
    start();
    sign_in();
    logging_eth(root_);
    const std::string before = eth();
    auto saved = b_.post("/module/eth", {{"ETH_IPADDR", "192.168.1.6", "", ""}});
    ASSERT_TRUE(saved);
    ASSERT_EQ(saved->status, 200);
    EXPECT_NE(saved->body.find("action=\"/module/eth/apply-confirm\""), std::string::npos);
    auto applied = b_.post("/module/eth/apply-confirm", {{"seconds", "2", "", ""}});
    ASSERT_TRUE(applied);
    ASSERT_EQ(applied->status, 303);
    EXPECT_EQ(applied->get_header_value("Location"), "/confirm");
    auto page = b_.get("/confirm");
    ASSERT_TRUE(page);
    EXPECT_NE(page->body.find("id=\"countdown\""), std::string::npos) << page->body;
    EXPECT_NE(page->body.find("/static/confirm.js"), std::string::npos);
    // Another change waits until this one is settled.
    auto second = b_.post("/module/eth", {{"ETH_MTU", "1400", "", ""}});
    ASSERT_TRUE(second);
    EXPECT_EQ(second->status, 409);
    EXPECT_NE(second->body.find("waits for confirmation"), std::string::npos);

    ASSERT_TRUE(watchdog_gone(root_, 10));
    EXPECT_EQ(eth(), before);
    EXPECT_EQ(log_of(root_, 2),
              "eth restart ETH_IPADDR=192.168.1.6\neth restart ETH_IPADDR=192.168.1.1\n");
    auto late = b_.post("/confirm", {});
    ASSERT_TRUE(late);
    EXPECT_EQ(late->status, 409);
    auto list = b_.get("/history");
    EXPECT_NE(list->body.find("rollback of revision 1: not confirmed within 2 s"), std::string::npos);
}

TEST_F(Web, ConfirmFromThePageKeepsTheChange) {
    start();
    sign_in();
    logging_eth(root_);
    ASSERT_EQ(b_.post("/module/eth", {{"ETH_IPADDR", "192.168.1.7", "", ""}})->status, 200);
    ASSERT_EQ(b_.post("/module/eth/apply-confirm", {{"seconds", "30", "", ""}})->status, 303);
    ASSERT_TRUE(fs::exists(root_ / "var/run/kestrel-confirm.pid"));
    auto kept = b_.post("/confirm", {});
    ASSERT_TRUE(kept);
    ASSERT_EQ(kept->status, 200);
    EXPECT_NE(kept->body.find("Revision 1 is kept"), std::string::npos);
    EXPECT_TRUE(watchdog_gone(root_, 1));
    EXPECT_EQ(line_of(eth(), "ETH_IPADDR"), "ETH_IPADDR=192.168.1.7");
    // Settled: changes go through again.
    EXPECT_EQ(b_.post("/module/eth", {{"ETH_MTU", "1400", "", ""}})->status, 200);
}
