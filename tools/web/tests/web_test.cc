// The page as a browser meets it: `kestrel --root COPY serve` as a real
// process on a loopback port chosen by the kernel, on a private copy of the
// sample router, driven by an HTTP client.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <httplib.h>

#include <algorithm>
#include <atomic>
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
#include "core/text.h"

namespace fs = std::filesystem;

namespace {

// An unset variable reads as an empty string, since a std::string must not be built from a null
// pointer. Callers cannot tell unset from empty.
std::string env(const char *name) {
    const char *v = getenv(name);
    return v ? v : "";
}

// Binary mode keeps every byte, so two results can be compared exactly. A file that cannot be
// opened gives an empty string, not an error.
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
        // Paths relative to the root make the keys, such as "etc/settings.eth", so tests can look
        // a file up by its place in the tree.
        std::string rel = fs::relative(e.path(), root).string();
        // rfind with start position 0 can only match at the beginning, which makes it a "starts
        // with" test.
        if (e.is_regular_file() && rel.rfind("var/lock/", 0) != 0) out[rel] = read_file(e.path());
    }
    return out;
}

// The files that differ between two snapshots.
std::vector<std::string> differ(const std::map<std::string, std::string> &a,
                                const std::map<std::string, std::string> &b) {
    // The first loop finds changed and removed files, the second only added ones, so no name is
    // reported twice. count comes before at because at throws for a missing key.
    std::vector<std::string> out;
    for (auto &[k, v] : a)
        if (!b.count(k) || b.at(k) != v) out.push_back(k);
    for (auto &[k, v] : b)
        if (!a.count(k)) out.push_back(k);
    return out;
}

// The whole line comes back, key included, and the first match wins. The "=" in the prefix keeps a
// key from matching a longer one that starts the same way. With no such line the result is empty,
// so comparing with "KEY=" tells an empty value from a missing key.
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
        // `kestrel serve` runs kestrel-web with the same arguments; a user-mode
        // emulator cannot follow that exec, so there it runs kestrel-web itself.
        argv.push_back(argv.empty() ? std::string(KESTREL_BIN) : std::string(KESTREL_WEB_BIN));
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
    // Returns a copy made under the lock, because the reader thread may append at any moment.
    std::string output() {
        std::lock_guard<std::mutex> lock(mutex_);
        return out_;
    }
    // SIGTERM, then the exit status (-1: did not exit by itself in time).
    int stop() {
        kill(pid_, SIGTERM);
        return wait_exit();
    }
    // Polls 200 times at 50 ms, so a process gets about ten seconds to end. It sends no signal
    // during that time, which lets a test wait for a server that should quit of its own accord.
    int wait_exit() {
        for (int i = 0; i < 200; i++) {
            int st;
            if (waitpid(pid_, &st, WNOHANG) == pid_) {
                // Once waitpid has reaped the process its pid may be given to another one, so this
                // flag must be set before anything could signal it again.
                exited_ = true;
                // A death by signal is mapped as a shell does it: an unhandled SIGTERM, number 15,
                // gives 143. A status of 0 after stop() therefore shows that the server handled
                // the signal and exited normally.
                return WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        // SIGKILL cannot be caught, so the blocking waitpid that follows does return and leaves no
        // zombie behind.
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
        exited_ = true;
        return -1;
    }

  private:
    bool alive() { return kill(pid_, 0) == 0; }
    // Moves at most one chunk from the pipe to out_. The result says whether to go on: false means
    // end of file or a read error, or a failed poll when waiting without a limit.
    bool pump(int timeout_ms) {
        pollfd p{fd_, POLLIN, 0};
        // With a limit, nothing arriving in time is normal and gives true. With -1 poll has no
        // timeout, so a result of 0 or less can only be an error, and false ends the reader.
        if (poll(&p, 1, timeout_ms) <= 0) return timeout_ms >= 0;
        char buf[4096];
        ssize_t n = read(fd_, buf, sizeof buf);
        if (n <= 0) return false;
        // The lock covers only the append. Holding it during poll or read would block output() for
        // as long as the server is silent.
        std::lock_guard<std::mutex> lock(mutex_);
        out_.append(buf, static_cast<size_t>(n));
        return true;
    }

    pid_t pid_ = -1;
    int fd_ = -1;
    bool exited_ = false;
    // first_line_ is set before the reader thread exists and never changes afterwards, so it needs
    // no lock; out_ is shared with that thread and is guarded by mutex_.
    std::string first_line_, out_;
    std::mutex mutex_;
    std::thread reader_;
};

// A signed-in browser: the session cookie and the CSRF token of the pages.
struct Browser {
    // A plain value: tests copy a Browser and spoil one member to get the same visitor with a
    // wrong token or a wrong session.
    std::string host;
    int port = 0;
    std::string cookie, csrf;

    // A new client for each request, so nothing but the cookie and token kept here carries over
    // from one to the next. This also lets a second thread send a request while the test goes on.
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
        // items is a copy, so adding the token leaves the caller's form as it was and the form can
        // be posted again. Empty file name and content type make this an ordinary field, not an
        // upload.
        if (with_csrf) items.push_back({"csrf", csrf, "", ""});
        return client().Post(path, headers(), items);
    }
};

// Takes the first token in the page and accepts only 64 lower-case hex digits. Any other form
// gives an empty string, which the callers check for.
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
        // mkdtemp writes the generated name over the X characters, so it needs the writable buffer
        // of tmpl, and dir_ can be taken only afterwards.
        ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
        dir_ = tmpl;
        root_ = dir_ / "router";
        // copy_symlinks copies links as links instead of following them, so the copy keeps the
        // layout of the sample.
        fs::copy(fs::path(std::string(KESTREL_EXAMPLES)) / "router", root_,
                 fs::copy_options::recursive | fs::copy_options::copy_symlinks);
        // The dry run's scratch copies go below the test's directory.
        setenv("TMPDIR", dir_.c_str(), 1);
    }
    void TearDown() override {
        // There is no server if the test never reached start(), or if SetUp failed.
        if (server_) {
            EXPECT_EQ(server_->stop(), 0) << "SIGTERM stops the server cleanly";
        }
        // Destroying the object joins its reader thread. The tree is removed only after the server
        // has ended, so nothing is still writing into it.
        server_.reset();
        fs::remove_all(dir_);
    }

    void start(std::vector<std::string> extra = {"--listen", "127.0.0.1:0"}) {
        server_ = std::make_unique<ServeProcess>(root_, extra);
        std::smatch m;
        const std::string &line = server_->first_line();
        ASSERT_TRUE(std::regex_match(line, m, std::regex(R"~(https?://127\.0\.0\.1:(\d+)(/\S*))~")))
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
    // The session's staged changes written from the review page.
    httplib::Result commit(const std::string &action = "save",
                           httplib::MultipartFormDataItems extra = {}) {
        extra.push_back({"action", action, "", ""});
        return b_.post("/changes/commit", extra);
    }
    // A module form staged, then written as a Save from the review page
    // does; the commit's answer.
    httplib::Result save(const std::string &path, const httplib::MultipartFormDataItems &form) {
        auto staged = b_.post(path, form);
        if (!staged || staged->status != 200) return staged;
        return commit();
    }

    // root_ lies below dir_. A file put directly in dir_ is outside the served tree and does not
    // show up in snapshot(root_).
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
    for (const tool::Module &m : tool::all_modules())
        EXPECT_NE(
            r->body.find("<tr id=\"m-" + m.name + "\"><td><a href=\"/module/" + m.name + "\">"),
            std::string::npos)
            << m.name;
    // By area in the catalogue's order, with titles, instances and their state.
    size_t network = r->body.find("<h2>Network</h2>"), wireless = r->body.find("<h2>Wireless</h2>"),
           vpn = r->body.find("<h2>VPN</h2>");
    ASSERT_NE(vpn, std::string::npos);
    EXPECT_LT(network, wireless);
    EXPECT_LT(wireless, vpn);
    EXPECT_LT(network, r->body.find("<a href=\"/module/eth\">Ethernet port</a>"));
    EXPECT_LT(vpn, r->body.find("<a href=\"/module/ipsec\">IPsec tunnel</a>"));
    std::smatch row;
    ASSERT_TRUE(
        std::regex_search(r->body, row, std::regex(R"~(<tr id="m-ipsec">([\s\S]*?)</tr>)~")));
    EXPECT_NE(row[1].str().find("1 of 4 enabled <span class=\"pill on\">1 Headquarters on</span> "
                                "<span class=\"pill\">2 off</span>"),
              std::string::npos)
        << row[1];
    // Ethernet ports have no on/off key: their count only, no state made up.
    ASSERT_TRUE(std::regex_search(r->body, row, std::regex(R"~(<tr id="m-eth">([\s\S]*?)</tr>)~")));
    EXPECT_NE(row[1].str().find("<td>2 instances</td>"), std::string::npos) << row[1];
    EXPECT_EQ(row[1].str().find("pill"), std::string::npos) << row[1];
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
    EXPECT_EQ(eth(), before) << "staged, not written";
    auto written = commit();
    ASSERT_TRUE(written);
    EXPECT_EQ(written->status, 200) << written->body;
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
    // A choice whose list's labels need the field shows the catalogue's.
    EXPECT_NE(
        p.find(
            R"~(<option value="static">Static address</option><option value="dhcp" selected>DHCP client</option>)~"),
        std::string::npos);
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
    // Per instance its description and state.
    for (const char *legend : {"IPsec tunnel 1: Headquarters, enabled", "IPsec tunnel 2: disabled",
                               "IPsec tunnel 3: disabled", "IPsec tunnel 4: disabled"})
        EXPECT_NE(ipsec->body.find("<legend>" + std::string(legend) + "</legend>"),
                  std::string::npos)
            << legend;
    auto missing = b_.get("/module/nosuch");
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing->status, 404);
}

// Whether the field of key sits in a folded part (<details>) of the page.
bool folded(const std::string &page, const std::string &key) {
    size_t at = page.find("\" id=\"" + key + "\">\n<label");
    if (at == std::string::npos) return false;
    size_t open = page.rfind("<details", at), close = page.rfind("</details>", at);
    return open != std::string::npos && (close == std::string::npos || close < open);
}

TEST_F(Web, ModulePageInPeoplesWordsWithFieldsThatDoNotApplyFolded) {
    // Port 1 keeps TLS as its 802.1X method with 802.1X off.
    std::string file = eth();
    file.replace(file.find("ETH_IEEE8021X_METHOD=\n"), 22, "ETH_IEEE8021X_METHOD=TLS\n");
    std::ofstream(root_ / "etc/settings.eth") << file;
    start();
    sign_in();
    auto r = b_.get("/module/eth");
    ASSERT_TRUE(r);
    ASSERT_EQ(r->status, 200);
    const std::string &p = r->body;
    // The label first, the key second, the unit beside the field.
    EXPECT_NE(
        p.find(
            R"~(<label for="f-ETH_DHCP_LEASE_TIME">Lease time <span class="key">ETH_DHCP_LEASE_TIME</span></label>)~"),
        std::string::npos);
    size_t lease = p.find(R"~(id="f-ETH_DHCP_LEASE_TIME")~");
    EXPECT_LT(p.find(R"~(<span class="unit">s</span>)~", lease), p.find("</div>", lease));
    // A port's sections in the order their first keys come, each once.
    size_t port1 = p.find(R"~(<fieldset id="instance-1">)~"),
           port2 = p.find(R"~(<fieldset id="instance-2">)~");
    ASSERT_NE(port1, std::string::npos);
    ASSERT_NE(port2, std::string::npos);
    std::string first = p.substr(port1, port2 - port1);
    size_t last = 0;
    for (const char *sec : {"Addressing", "DHCP server", "Static leases", "IPv6", "802.1X"}) {
        std::string h3 = "<h3>" + std::string(sec) + "</h3>";
        size_t at = first.find(h3);
        ASSERT_NE(at, std::string::npos) << sec;
        EXPECT_GT(at, last) << sec;
        EXPECT_EQ(first.find(h3, at + 1), std::string::npos) << sec << " twice";
        last = at;
    }
    // Fields that do not apply under the stored values are folded; a
    // condition on a folded field folds what depends on it too.
    struct Case {
        const char *key;
        bool folded;
    } cases[] = {
        {"ETH_IPADDR", false},                 // static addressing
        {"ETH2_IPADDR", true},                 // the DHCP client takes it
        {"ETH2_DHCP_POOL_LO", true},           // no DHCP server on port 2
        {"ETH_IEEE8021X_ENABLED", false},      // the switch itself
        {"ETH_IEEE8021X_METHOD", true},        // 802.1X off on port 1
        {"ETH_IEEE8021X_LOCAL_CERT", true},    // ... so its TLS fields too
        {"ETH2_IEEE8021X_LOCAL_CERT", false},  // 802.1X with TLS on port 2
        {"ETH2_IEEE8021X_PASSWORD", true},     // only for PEAP
    };
    for (const Case &c : cases) EXPECT_EQ(folded(p, c.key), c.folded) << c.key;
    EXPECT_NE(p.find("Used only when IPv4 addressing is Static address."), std::string::npos);
    EXPECT_NE(p.find("Used only when 802.1X method is EAP-PEAP/MSCHAPv2."), std::string::npos);

    auto wifi = b_.get("/module/wifi_ap");
    ASSERT_TRUE(wifi);
    EXPECT_TRUE(folded(wifi->body, "WIFI_AP_WEPKEY0")) << "WEP keys beside WPA2";
    EXPECT_FALSE(folded(wifi->body, "WIFI_AP_WPAPSK"));
    EXPECT_TRUE(folded(wifi->body, "WIFI_AP_ACCLST"));
    EXPECT_NE(wifi->body.find("Used only when Access list is not Off."), std::string::npos);

    // Every module has its words (the fallbacks without them: words_test.cc);
    // an instance is named by what one is called.
    auto vlan = b_.get("/module/vlan");
    ASSERT_TRUE(vlan);
    EXPECT_NE(vlan->body.find(
                  R"~(<label for="f-VLAN_ID">VLAN ID <span class="key">VLAN_ID</span></label>)~"),
              std::string::npos);
    EXPECT_NE(vlan->body.find("<legend>VLAN interface 1: enabled</legend>"), std::string::npos);
    EXPECT_EQ(vlan->body.find("<h3>Settings</h3>"), std::string::npos);

    // Refusals listed at the top, each linking to its field; a refused
    // field in a folded part is shown unfolded.
    const std::string before = eth();
    auto bad = b_.post("/module/eth", {{"ETH_NETMASK", "255.0.255.0", "", ""},
                                       {"ETH2_DHCP_POOL_LO", "999.1.1.1", "", ""}});
    ASSERT_TRUE(bad);
    EXPECT_EQ(bad->status, 422);
    const std::string &q = bad->body;
    size_t list = q.find(R"~(<ul id="refusals">)~");
    ASSERT_NE(list, std::string::npos);
    EXPECT_LT(list, q.find("<form method=\"post\" action=\"/module/eth\""));
    EXPECT_NE(
        q.find(
            R"~(<li><a href="#ETH_NETMASK">Subnet mask</a> <span class="key">ETH_NETMASK</span>: )~",
            list),
        std::string::npos);
    EXPECT_NE(
        q.find(R"~(<li><a href="#ETH2_DHCP_POOL_LO">First address of the DHCP pool</a>)~", list),
        std::string::npos);
    size_t field = q.find(R"~(id="ETH2_DHCP_POOL_LO">)~");
    ASSERT_NE(field, std::string::npos);
    size_t fold = q.rfind("<details", field);
    std::string tag = q.substr(fold, q.find('>', fold) - fold);
    EXPECT_NE(tag.find("\" open"), std::string::npos) << tag;
    EXPECT_EQ(eth(), before);
}

TEST_F(Web, SearchFindsSettingsByLabelKeyOrValueButNoSecret) {
    start();
    sign_in();
    auto search = [&](const std::string &q) {
        auto r = b_.get("/search?q=" + httplib::detail::encode_query_param(q));
        EXPECT_TRUE(r);
        EXPECT_EQ(r->status, 200);
        return r ? r->body : std::string();
    };
    struct Case {
        const char *query, *hit;
    } cases[] = {
        {"lease time", "/module/eth#ETH_DHCP_LEASE_TIME"},  // by label
        {"lease time", "/module/wifi_ap#WIFI_AP_DHCP_LEASE_TIME"},
        {"Headquarters", "/module/ipsec#IPSEC_DESCRIPTION"},     // by value
        {"eth_mtu", "/module/eth#ETH_MTU"},                      // by key, any case
        {"wi-fi passphrase", "/module/wifi_ap#WIFI_AP_WPAPSK"},  // module title and label
        {"vlan_mtu", "/module/vlan#VLAN_MTU"},                   // by key, another module
    };
    for (const Case &c : cases)
        EXPECT_NE(search(c.query).find("<a href=\"" + std::string(c.hit) + "\">"),
                  std::string::npos)
            << c.query << " finds " << c.hit;
    // Secrets are found by their label, never by or with their value.
    for (const char *secret : {"Hq-Plant14-PSK", "service-wlan", "plant14rw"})
        EXPECT_NE(search(secret).find("id=\"no-hits\""), std::string::npos) << secret;
    std::string psk = search("pre-shared key");
    EXPECT_NE(psk.find("/module/ipsec#IPSEC_PSK"), std::string::npos);
    EXPECT_NE(psk.find("<em>secret</em>"), std::string::npos);
    EXPECT_EQ(psk.find("Hq-Plant14"), std::string::npos);
    // Nothing asked, nothing listed; the query comes back escaped.
    EXPECT_EQ(search("").find("id=\"hits\""), std::string::npos);
    std::string odd = search("<b>x");
    EXPECT_EQ(odd.find("<b>x"), std::string::npos);
    EXPECT_NE(odd.find("value=\"&lt;b&gt;x\""), std::string::npos);
    // The box is in the navigation of every page, error pages too.
    for (const char *path : {"/", "/module/eth", "/history", "/no/such/page", "/module/nosuch"}) {
        auto r = b_.get(path);
        ASSERT_TRUE(r);
        EXPECT_NE(
            r->body.find(R"~(<form method="get" action="/search" class="search" role="search">)~"),
            std::string::npos)
            << path;
        EXPECT_NE(r->body.find("action=\"/logout\""), std::string::npos) << path;
    }
}

TEST_F(Web, AnUnreadableModuleFileIsNoDeadEnd) {
    fs::remove(root_ / "etc/settings.eth");
    fs::create_directory(root_ / "etc/settings.eth");
    start();
    sign_in();
    auto page = b_.get("/module/eth");
    ASSERT_TRUE(page);
    EXPECT_EQ(page->status, 500);
    EXPECT_NE(page->body.find("settings.eth"), std::string::npos) << "the reason";
    EXPECT_NE(page->body.find("action=\"/logout\""), std::string::npos) << "the navigation";
    // The overview says it at the module and lists the others; search goes on.
    auto overview = b_.get("/");
    ASSERT_TRUE(overview);
    EXPECT_EQ(overview->status, 200);
    EXPECT_NE(overview->body.find("<span class=\"failed\">cannot read settings.eth"),
              std::string::npos);
    auto found = b_.get("/search?q=ipsec_mtu");
    ASSERT_TRUE(found);
    EXPECT_NE(found->body.find("/module/ipsec#IPSEC_MTU"), std::string::npos);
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
    auto staged = b_.post("/module/eth", form);
    ASSERT_TRUE(staged);
    ASSERT_EQ(staged->status, 200) << staged->body;
    EXPECT_NE(staged->body.find("1 value of settings.eth staged"), std::string::npos);
    EXPECT_EQ(eth(), before);
    auto r = commit();
    ASSERT_TRUE(r);
    ASSERT_EQ(r->status, 200) << r->body;
    EXPECT_NE(r->body.find("Saved as revision 1."), std::string::npos) << r->body;
    const std::string after = eth();
    EXPECT_EQ(line_of(after, "ETH_IPADDR"), "ETH_IPADDR=192.168.1.2");
    // The untouched secret is kept, and so is every other line.
    EXPECT_EQ(line_of(after, "ETH2_IEEE8021X_PASSWORD"),
              line_of(before, "ETH2_IEEE8021X_PASSWORD"));
    std::string expect = before;
    expect.replace(expect.find("ETH_IPADDR=192.168.1.1"), 22, "ETH_IPADDR=192.168.1.2");
    EXPECT_EQ(after, expect);

    // Apply is offered for the saved module; the module page's own Apply
    // runs the change hook of an instance and shows it.
    ASSERT_NE(r->body.find(R"~(<input type="hidden" name="module" value="eth">)~"),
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

// A Base64 field holding binary data (a DER certificate) is kept exactly
// and never blocks saving the port's other fields, also when the browser
// sends the field back as the page showed it.
TEST_F(Web, BinaryBase64FieldShownByItsSizeKeptExactlyAndReplacedOnlyByItsControls) {
    const std::string der = "MIIBCgIAAf8=";  // 30 82 01 0a 02 00 01 ff: holds a NUL byte
    const std::string key = "ETH2_IEEE8021X_CA_CERT";
    std::string text = read_file(root_ / "etc/settings.eth");
    size_t at = text.find(key + "=");
    ASSERT_NE(at, std::string::npos);
    text.replace(at, text.find('\n', at) - at, key + "=" + der);
    std::ofstream(root_ / "etc/settings.eth", std::ios::trunc) << text;
    start();
    sign_in();
    auto page = b_.get("/module/eth");
    ASSERT_TRUE(page);
    ASSERT_EQ(page->status, 200);
    // Its size, read-only, not a field of the form; a file and a paste
    // control beside it.
    EXPECT_NE(
        page->body.find(
            R"~(<input type="text" id="f-ETH2_IEEE8021X_CA_CERT" value="binary, 8 bytes" readonly>)~"),
        std::string::npos);
    EXPECT_EQ(page->body.find("name=\"" + key + "\""), std::string::npos);
    EXPECT_NE(
        page->body.find(
            R"~(<input type="file" id="f-ETH2_IEEE8021X_CA_CERT-file" name="ETH2_IEEE8021X_CA_CERT.file">)~"),
        std::string::npos);
    EXPECT_NE(page->body.find(R"~(name="ETH2_IEEE8021X_CA_CERT.paste")~"), std::string::npos);
    // A search shows it as the page does, not its bytes.
    auto found = b_.get("/search?q=" + key);
    ASSERT_TRUE(found);
    EXPECT_NE(found->body.find("/module/eth#" + key), std::string::npos);
    EXPECT_NE(found->body.find("binary, 8 bytes"), std::string::npos);

    // Other fields save with it untouched: an empty upload, an empty paste,
    // and the note sent back as a value (as an older form would) change
    // nothing of it.
    auto r = save("/module/eth", {{"ETH2_MTU", "1400", "", ""},
                                  {key + ".file", "", "", "application/octet-stream"},
                                  {key + ".paste", "\r\n", "", ""},
                                  {key, "binary, 8 bytes", "", ""}});
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200) << r->body;
    EXPECT_EQ(line_of(eth(), "ETH2_MTU"), "ETH2_MTU=1400");
    EXPECT_EQ(line_of(eth(), key), key + "=" + der);

    // A paste that is neither Base64 nor PEM is refused at the field, and
    // nothing is written, not even the other field.
    const std::string before = eth();
    r = b_.post("/module/eth",
                {{"ETH2_MTU", "1300", "", ""}, {key + ".paste", "not *Base64*", "", ""}});
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 422);
    EXPECT_NE(
        r->body.find(
            R"~(id="why-ETH2_IEEE8021X_CA_CERT">ETH2_IEEE8021X_CA_CERT: the pasted replacement is neither Base64 nor PEM)~"),
        std::string::npos);
    EXPECT_EQ(eth(), before);

    // Replaced by what is given, exactly: an uploaded file's bytes, a paste
    // of Base64 in lines, and a PEM paste, which makes it a text.
    const std::string file("\x30\x03\x02\x01\x00", 5);
    const std::string pem = "-----BEGIN CERTIFICATE-----\nMIIBCgIAAf8=\n-----END CERTIFICATE-----";
    struct Case {
        httplib::MultipartFormData item;
        std::string stored, shown;
    } cases[] = {
        {{key + ".file", file, "ca.der", "application/octet-stream"},
         "MAMCAQA=",
         "binary, 5 bytes"},
        {{key + ".paste", "MIIB\r\nCgIA\r\nAf8=\r\n", "", ""}, der, "binary, 8 bytes"},
        {{key + ".paste", pem + "\r\n", "", ""}, tool::base64_encode(pem + "\n"), pem},
    };
    for (const Case &c : cases) {
        r = save("/module/eth", {c.item});
        ASSERT_TRUE(r);
        EXPECT_EQ(r->status, 200) << c.stored << r->body;
        EXPECT_EQ(line_of(eth(), key), key + "=" + c.stored);
        r = b_.get("/module/eth");
        ASSERT_TRUE(r);
        EXPECT_NE(r->body.find(c.shown), std::string::npos) << c.shown;
    }
    // Once a text, it is an ordinary field.
    EXPECT_NE(
        r->body.find(R"~(<textarea id="f-ETH2_IEEE8021X_CA_CERT" name="ETH2_IEEE8021X_CA_CERT")~"),
        std::string::npos);
}

TEST_F(Web, RefusedValueShownAtItsFieldAndNothingWritten) {
    start();
    sign_in();
    const std::string before = eth();
    // The first field of each form is also the one whose typed value is looked for in the answer,
    // so it must not be a secret.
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
        // The message has to name the key again and give a reason. The group takes the text up to
        // the next tag, at least one character.
        ASSERT_TRUE(std::regex_search(r->body, m,
                                      std::regex("<span class=\"why\" id=\"why-" + t.refused +
                                                 "\">" + t.refused + ": ([^<]+)</span>")))
            << t.refused;
        EXPECT_FALSE(m[1].str().empty());
        // Counts the marked fields of the whole page; the distance between the two iterators is
        // the number of matches.
        const std::regex why("class=\"why\"");
        EXPECT_EQ(std::distance(std::sregex_iterator(r->body.begin(), r->body.end(), why),
                                std::sregex_iterator()),
                  1)
            << t.refused << ": only the refused field";
        EXPECT_NE(r->body.find("nothing was written"), std::string::npos);
        // The typed values stay in the form, except a secret.
        EXPECT_NE(r->body.find("value=\"" + t.form[0].content + "\""), std::string::npos);
        EXPECT_EQ(r->body.find("typed-secret-42"), std::string::npos);
        // A save is all or nothing: in the first case ETH_IPADDR was acceptable, but it is not
        // written either, because the netmask beside it was refused.
        EXPECT_EQ(eth(), before) << t.refused;
    }
}

// Runs the tool as a shell would, on the test's root; its exit status.
int run_tool(const fs::path &root, std::vector<std::string> args) {
    std::vector<std::string> argv;
    std::istringstream emu(env("KESTREL_EMULATOR"));
    for (std::string w; emu >> w;) argv.push_back(w);
    argv.push_back(KESTREL_BIN);
    argv.push_back("--root");
    argv.push_back(root.string());
    for (auto &a : args) argv.push_back(a);
    pid_t pid = fork();
    if (pid == 0) {
        int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        std::vector<char *> cargs;
        for (auto &a : argv) cargs.push_back(a.data());
        cargs.push_back(nullptr);
        execvp(cargs[0], cargs.data());
        _exit(127);
    }
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Every field of a loaded module page as the browser would send it back,
// the hidden originals with them.
httplib::MultipartFormDataItems form_of(const std::string &body) {
    httplib::MultipartFormDataItems form;
    std::regex input(
        R"~(<input type="(text|password|hidden)" (?:id="f-\w+" )?name="([\w.]+)" value="([^"]*)">)~");
    for (auto it = std::sregex_iterator(body.begin(), body.end(), input);
         it != std::sregex_iterator(); ++it)
        form.push_back({(*it)[2], (*it)[3], "", ""});
    return form;
}

void set_field(httplib::MultipartFormDataItems &form, const std::string &key,
               const std::string &value) {
    for (auto &item : form)
        if (item.name == key) item.content = value;
}

TEST_F(Web, SaveWritesOnlyWhatTheFormChangedAndRefusesWhatMovedElsewhere) {
    start();
    sign_in();
    // The page is loaded, then a shell changes two other keys.
    auto page = b_.get("/module/eth");
    ASSERT_TRUE(page);
    auto form = form_of(page->body);
    ASSERT_NE(std::find_if(form.begin(), form.end(),
                           [](auto &i) { return i.name == "orig.ETH_GATEWAY"; }),
              form.end());
    ASSERT_EQ(run_tool(root_, {"set", "eth", "ETH_GATEWAY=192.168.1.254",
                               "ETH_PRIMARY_DNS=192.168.1.53"}),
              0);
    set_field(form, "ETH_MTU", "1400");
    auto r = save("/module/eth", form);
    ASSERT_TRUE(r);
    ASSERT_EQ(r->status, 200) << r->body;
    std::string now = eth();
    EXPECT_EQ(line_of(now, "ETH_MTU"), "ETH_MTU=1400");
    EXPECT_EQ(line_of(now, "ETH_GATEWAY"), "ETH_GATEWAY=192.168.1.254");
    EXPECT_EQ(line_of(now, "ETH_PRIMARY_DNS"), "ETH_PRIMARY_DNS=192.168.1.53");

    // A field changed here whose stored value moved meanwhile: refused at
    // its field with the typed value kept, nothing written; Save again
    // from that page replaces it.
    page = b_.get("/module/eth");
    ASSERT_TRUE(page);
    form = form_of(page->body);
    ASSERT_EQ(run_tool(root_, {"set", "eth", "ETH_GATEWAY=192.168.1.250"}), 0);
    const std::string moved = eth();
    set_field(form, "ETH_GATEWAY", "192.168.1.9");
    set_field(form, "ETH_MTU", "1300");
    r = b_.post("/module/eth", form);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 422) << r->body;
    std::smatch m;
    ASSERT_TRUE(std::regex_search(
        r->body, m, std::regex(R"~(<span class="why" id="why-ETH_GATEWAY">ETH_GATEWAY: ([^<]+)</span>)~")));
    EXPECT_NE(m[1].str().find("changed elsewhere since this page was loaded"), std::string::npos);
    EXPECT_NE(m[1].str().find("192.168.1.250"), std::string::npos);
    EXPECT_NE(r->body.find("nothing was written"), std::string::npos);
    EXPECT_NE(r->body.find(R"~(name="ETH_GATEWAY" value="192.168.1.9")~"), std::string::npos);
    EXPECT_EQ(eth(), moved);
    auto again = form_of(r->body);
    r = save("/module/eth", again);
    ASSERT_TRUE(r);
    ASSERT_EQ(r->status, 200) << r->body;
    now = eth();
    EXPECT_EQ(line_of(now, "ETH_GATEWAY"), "ETH_GATEWAY=192.168.1.9");
    EXPECT_EQ(line_of(now, "ETH_MTU"), "ETH_MTU=1300");
}

TEST_F(Web, SaveWaitsForTheModuleLockOfAnotherWriter) {
    start();
    sign_in();
    // Another writer (a shell's kestrel set) holds the module's lock.
    cfg_root_set(root_.c_str());
    cfg_lock *held = cfg_lock_module("settings.eth", 0);
    ASSERT_NE(held, nullptr);
    std::thread post([&] {
        auto r = save("/module/eth", {{"ETH_MTU", "1400", "", ""}});
        ASSERT_TRUE(r);
        EXPECT_EQ(r->status, 200);
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_EQ(line_of(eth(), "ETH_MTU"), "ETH_MTU=1500") << "written while the lock was held";
    // The waiting save holds up no other page: they are served while the
    // lock is still held, and the save still goes through after.
    for (const char *path : {"/", "/module/ipsec", "/history"}) {
        auto r = b_.get(path);
        ASSERT_TRUE(r);
        EXPECT_EQ(r->status, 200) << path;
    }
    cfg_unlock(held);
    post.join();
    EXPECT_EQ(line_of(eth(), "ETH_MTU"), "ETH_MTU=1400");
    cfg_root_set(nullptr);
}

TEST_F(Web, RestorePlanWaitingForTheConfigurationHoldsUpNoPage) {
    start();
    sign_in();
    // A shell's restore holds the whole configuration.
    cfg_root_set(root_.c_str());
    cfg_lock *held = cfg_lock_config(0);
    ASSERT_NE(held, nullptr);
    std::string backup = read_file(fs::path(std::string(KESTREL_EXAMPLES)) / "backup.txt");
    std::thread plan([&] {
        auto r = b_.post("/restore", {{"backup", backup, "backup.txt", "text/plain"}});
        ASSERT_TRUE(r);
        EXPECT_EQ(r->status, 200);
        EXPECT_NE(r->body.find("etc/settings.eth"), std::string::npos);
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    for (const char *path : {"/", "/module/eth"}) {
        auto r = b_.get(path);
        ASSERT_TRUE(r);
        EXPECT_EQ(r->status, 200) << path;
    }
    cfg_unlock(held);
    plan.join();
    cfg_root_set(nullptr);
}

TEST_F(Web, ProfileSwitchedOnTheOverview) {
    start();
    sign_in();
    auto r = b_.post("/profile", {{"profile", "alt1", "", ""}});
    ASSERT_TRUE(r);
    // The answer is a redirect, so the test loads the overview itself to see the new selection.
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
    // The default profile is stored as an empty value, not as the word "default".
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
    // Refused before the body is read, by a page that keeps the navigation
    // (all of it but the sign-out, which needs the session's token).
    EXPECT_NE(r->body.find(R"~(<a href="/restore">Restore</a>)~"), std::string::npos) << r->body;
    EXPECT_NE(r->body.find(R"~(<form method="get" action="/search")~"), std::string::npos);
    EXPECT_NE(r->body.find("larger than the page accepts. Nothing was changed."),
              std::string::npos);
    EXPECT_EQ(differ(snapshot(root_), before), std::vector<std::string>{});
    // The server goes on serving.
    auto ok = b_.get("/restore");
    ASSERT_TRUE(ok);
    EXPECT_EQ(ok->status, 200);
}

// What the tool refuses as no backup the page refuses too, in the same
// words, without offering to restore it.
TEST_F(Web, RestoreRefusesWhatIsNoBackup) {
    start();
    sign_in();
    const auto before = snapshot(root_);
    const std::string png("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16);
    struct Case {
        std::string data, name, message;
    } cases[] = {
        {png, "photo.png", "not a backup: photo.png holds binary data; nothing changed"},
        {"just some notes\nno settings here\n", "notes.txt",
         "not a backup: notes.txt holds no KEY=VALUE line; nothing changed"},
    };
    for (const Case &k : cases) {
        auto r = b_.post("/restore", {{"backup", k.data, k.name, "application/octet-stream"}});
        ASSERT_TRUE(r);
        EXPECT_EQ(r->status, 422) << k.name;
        EXPECT_NE(r->body.find(k.message), std::string::npos) << r->body;
        EXPECT_EQ(r->body.find("Restore now"), std::string::npos) << k.name;
    }
    EXPECT_EQ(differ(snapshot(root_), before), std::vector<std::string>{});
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

TEST_F(Web, RestoreFlagsValuesThatBreakTheirRules) {
    start();
    sign_in();
    std::string backup = read_file(fs::path(std::string(KESTREL_EXAMPLES)) / "backup.txt");
    backup.replace(backup.find("ETH_NETMASK=255.255.255.0"), 25, "ETH_NETMASK=255.0.255.0");
    const std::string flag = "ETH_NETMASK=255.0.255.0: IPv4 netmask: contiguous ones";
    auto plan = b_.post("/restore", {{"backup", backup, "backup.txt", "text/plain"}});
    ASSERT_TRUE(plan);
    ASSERT_EQ(plan->status, 200) << plan->body;
    EXPECT_NE(plan->body.find("id=\"flagged\""), std::string::npos);
    EXPECT_NE(plan->body.find("<td class=\"flag\">" + flag), std::string::npos) << plan->body;
    // A warning: the restore goes through and the value lands.
    auto done = b_.post("/restore/confirm", {});
    ASSERT_TRUE(done);
    ASSERT_EQ(done->status, 200) << done->body;
    EXPECT_NE(done->body.find("<span class=\"flag\">" + flag), std::string::npos) << done->body;
    EXPECT_EQ(line_of(eth(), "ETH_NETMASK"), "ETH_NETMASK=255.0.255.0");
}

TEST_F(Web, EncryptedBackupRoundTrip) {
    start();
    sign_in();
    // A download encrypted with a typed password...
    // The password typed twice: two that differ give no backup.
    auto differs = b_.post("/backup", {{"password", "pw-of-the-test", "", ""},
                                       {"password2", "pw-of-the-tset", "", ""}});
    ASSERT_TRUE(differs);
    EXPECT_EQ(differs->status, 422);
    EXPECT_NE(differs->body.find("id=\"backup-error\""), std::string::npos);
    EXPECT_FALSE(differs->has_header("Content-Disposition"));
    auto enc = b_.post("/backup", {{"password", "pw-of-the-test", "", ""},
                                   {"password2", "pw-of-the-test", "", ""}});
    ASSERT_TRUE(enc);
    ASSERT_EQ(enc->status, 200);
    EXPECT_EQ(enc->body.rfind("U2FsdGVkX1", 0), 0u) << "openssl's Salted__ header";
    EXPECT_EQ(enc->body.find("ETH_IPADDR"), std::string::npos);
    // Named after the router (its SNMP system name) and the day.
    char day[16];
    time_t now = time(nullptr);
    struct tm tm;
    localtime_r(&now, &tm);
    strftime(day, sizeof day, "%Y-%m-%d", &tm);
    EXPECT_EQ(enc->get_header_value("Content-Disposition"),
              "attachment; filename=\"router14-backup-" + std::string(day) + ".enc\"");
    auto plain = b_.post("/backup", {});
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->get_header_value("Content-Disposition"),
              "attachment; filename=\"router14-backup-" + std::string(day) + ".txt\"");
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
    // The texts arrive without their file names, so each key is tried against every module's table
    // below; one match is enough to make it a secret.
    const std::vector<tool::Module> modules = tool::all_modules();
    for (const std::string &text : texts) {
        std::istringstream in(text);
        for (std::string line; std::getline(in, line);) {
            size_t eq = line.find('=');
            if (eq == std::string::npos || eq == 0) continue;
            std::string key = line.substr(0, eq), value = line.substr(eq + 1);
            // Removes one pair of surrounding quotes, as a page may show the value without them.
            // The size test keeps a single quote character from counting as both ends.
            if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
                value = value.substr(1, value.size() - 2);
            bool secret = tool::secret_by_name(key);
            for (const tool::Module &m : modules)
                secret = secret || tool::is_secret_key(m.entry->file, key);
            // Short values are left out, since a few characters could turn up in a page by chance
            // and look like a leak.
            if (!secret || value.size() < 6) continue;
            out.insert(value);
            // Both forms are kept, because a page could show either one. Text that does not decode
            // adds nothing more.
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
    // Matches the name anywhere in the path, so settings files in subdirectories are searched for
    // secrets as well.
    for (auto &[path, content] : snapshot(root_ / "etc"))
        if (path.find("settings") != std::string::npos) texts.push_back(content);
    std::string backup = read_file(fs::path(std::string(KESTREL_EXAMPLES)) / "backup.txt");
    texts.push_back(backup);
    std::set<std::string> secrets = secrets_of(texts);
    // The search at the end passes trivially with nothing to look for, so this makes sure that the
    // collection really found secrets.
    ASSERT_GT(secrets.size(), 10u);
    ASSERT_TRUE(secrets.count("Dot1x-key-2024"));

    std::vector<std::string> pages;
    auto overview = b_.get("/");
    ASSERT_TRUE(overview);
    pages.push_back(overview->body);
    // The pages are found by following the overview's links, so a new module is covered without a
    // change here.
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
    // Read last, so that it includes what the server logged for the requests above.
    pages.push_back(server_->output());
    for (const std::string &s : secrets)
        for (const std::string &p : pages) {
            // Prints only the first three characters, so that a failing run does not itself put
            // the secret into the test log.
            ASSERT_EQ(p.find(s), std::string::npos) << "secret " << s.substr(0, 3) << "... shown";
        }
}

// A raw HTTP/1.1 exchange from a chosen loopback source address (the
// client library cannot pick one): the status, the headers and the body
// of the answer, read until the server closes.
struct Raw {
    int status = 0;
    std::string head, body;
    std::string header(const std::string &name) const {
        std::smatch m;
        return std::regex_search(head, m,
                                 std::regex("\r\n" + name + ": ([^\r]*)\r\n", std::regex::icase))
                   ? m[1].str()
                   : "";
    }
};

int connect_from(const char *source, int port) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    inet_pton(AF_INET, source, &a.sin_addr);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<uint16_t>(port));
    inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
    if (bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0 ||
        connect(fd, reinterpret_cast<sockaddr *>(&to), sizeof to) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

bool send_all(int fd, const std::string &data) {
    for (size_t off = 0; off < data.size();) {
        ssize_t n = send(fd, data.data() + off, data.size() - off, MSG_NOSIGNAL);
        if (n <= 0) return false;
        off += static_cast<size_t>(n);
    }
    return true;
}

// Reads until the server closes (or 60 s pass without a byte).
Raw read_answer(int fd) {
    std::string all;
    char buf[4096];
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 60000) <= 0) break;
        ssize_t n = read(fd, buf, sizeof buf);
        if (n <= 0) break;
        all.append(buf, static_cast<size_t>(n));
    }
    Raw r;
    size_t end = all.find("\r\n\r\n");
    if (all.rfind("HTTP/1.1 ", 0) != 0 || end == std::string::npos) return r;
    r.status = std::stoi(all.substr(9, 3));
    r.head = all.substr(0, end + 2);
    r.body = all.substr(end + 4);
    return r;
}

Raw raw_request(const char *source, int port, const std::string &request) {
    int fd = connect_from(source, port);
    if (fd < 0) return {};
    Raw r = send_all(fd, request) ? read_answer(fd) : Raw{};
    close(fd);
    return r;
}

std::string url_encode(const std::string &s) {
    std::string out;
    char buf[4];
    for (unsigned char c : s) {
        if (isalnum(c)) {
            out += static_cast<char>(c);
        } else {
            snprintf(buf, sizeof buf, "%%%02X", c);
            out += buf;
        }
    }
    return out;
}

// The password form from source: its session cookie and CSRF token.
std::pair<std::string, std::string> login_form(const char *source, int port) {
    Raw f = raw_request(source, port,
                        "GET /login HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                            "\r\nConnection: close\r\n\r\n");
    std::string set = f.header("Set-Cookie");
    return {set.substr(0, set.find(';')), csrf_of(f.body)};
}

Raw login_from(const char *source, int port, const std::pair<std::string, std::string> &form,
               const std::string &password) {
    std::string body = "csrf=" + form.second + "&password=" + url_encode(password);
    return raw_request(source, port,
                       "POST /login HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                           "\r\nCookie: " + form.first +
                           "\r\nContent-Type: application/x-www-form-urlencoded\r\n"
                           "Content-Length: " +
                           std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
}

TEST_F(Web, PasswordSignInIsLimitedPerAddress) {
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
    // The administrator opens the form first.
    auto admin = login_form("127.0.0.1", b_.port);
    ASSERT_FALSE(admin.second.empty());

    // Someone at another address guesses, and fetches forms by the hundred.
    auto guesser = login_form("127.0.0.2", b_.port);
    for (int i = 0; i < 6; i++) {
        Raw w = login_from("127.0.0.2", b_.port, guesser, "wrong " + std::to_string(i));
        EXPECT_EQ(w.status, 403) << i;
        EXPECT_NE(w.body.find("Wrong password."), std::string::npos);
    }
    Raw held = login_from("127.0.0.2", b_.port, guesser, "correct horse");
    EXPECT_EQ(held.status, 429);
    EXPECT_NE(held.body.find("try again in"), std::string::npos);
    EXPECT_FALSE(held.header("Retry-After").empty());
    EXPECT_EQ(held.header("Set-Cookie"), "");
    for (int i = 0; i < 100; i++)
        ASSERT_EQ(raw_request("127.0.0.2", b_.port,
                              "GET /login HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(b_.port) +
                                  "\r\nConnection: close\r\n\r\n")
                      .status,
                  200);

    // The administrator's form still works, and her password is let in.
    Raw ok = login_from("127.0.0.1", b_.port, admin, "correct horse");
    ASSERT_EQ(ok.status, 303) << ok.body;
    std::string session = ok.header("Set-Cookie");
    session = session.substr(0, session.find(';'));
    EXPECT_NE(session, admin.first) << "a new session id";
    auto page = b_.client().Get("/module/eth", {{"Cookie", session}});
    ASSERT_TRUE(page);
    EXPECT_EQ(page->status, 200);
    auto old = b_.client().Get("/module/eth", {{"Cookie", admin.first}});
    ASSERT_TRUE(old);
    EXPECT_NE(old->status, 200);
    // A forged form session is refused.
    auto forged = admin;
    forged.first = forged.first.substr(0, forged.first.find('=') + 1) + std::string(64, 'a');
    EXPECT_EQ(login_from("127.0.0.1", b_.port, forged, "correct horse").status, 403);
}

}  // namespace

// ---- The change history and apply with rollback ----------------------------

// A stand-in eth service script that logs the address it finds.
void logging_eth(const fs::path &root) {
    const fs::path script = root / "etc/rc.d/init.d/eth";
    std::ofstream(script) << "#!/bin/sh\necho \"eth ${1:-} $(grep '^ETH_IPADDR=' '"
                          << (root / "etc/settings.eth").string() << "')\" >> '"
                          << (root / "runs.log").string() << "'\n";
    // Sets the owner's execute bit, which a newly created file would lack.
    fs::permissions(script, fs::perms::owner_all | fs::perms::group_read | fs::perms::others_read);
}

// The log of the stand-in once it holds lines lines (the hook starts the
// script without waiting for it), or what it holds after 5 s.
std::string log_of(const fs::path &root, size_t lines) {
    std::string text;
    // 50 rounds of 100 ms. The loop ends as soon as enough lines are there, and the caller
    // compares the whole text, so surplus lines already written count as a mismatch.
    for (int i = 0; i < 50; i++) {
        // The log does not exist until the script has run for the first time.
        text = fs::exists(root / "runs.log") ? read_file(root / "runs.log") : "";
        if (static_cast<size_t>(std::count(text.begin(), text.end(), '\n')) >= lines) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return text;
}

// Takes the removal of the pid file as the sign that the pending change is settled. It looks ten
// times a second, so 10 seconds mean 100 looks, and false means the file was still there at the
// last one.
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
    auto saved = save("/module/eth", {{"ETH_IPADDR", "192.168.1.5", "", ""},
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
    ASSERT_EQ(save("/module/eth", {{"ETH_MTU", "1400", "", ""}})->status, 200);
    ASSERT_EQ(save("/module/eth", {{"ETH_MTU", "1300", "", ""}})->status, 200);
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
    auto saved = save("/module/eth", {{"ETH_IPADDR", "192.168.1.6", "", ""}});
    ASSERT_TRUE(saved);
    ASSERT_EQ(saved->status, 200);
    auto applied = b_.post("/module/eth/apply-confirm", {{"seconds", "2", "", ""}});
    ASSERT_TRUE(applied);
    ASSERT_EQ(applied->status, 303);
    EXPECT_EQ(applied->get_header_value("Location"), "/confirm");
    auto page = b_.get("/confirm");
    ASSERT_TRUE(page);
    EXPECT_NE(page->body.find("id=\"countdown\""), std::string::npos) << page->body;
    EXPECT_NE(page->body.find("/static/confirm.js"), std::string::npos);
    // Another change may be staged, but waits until this one is settled.
    ASSERT_EQ(b_.post("/module/eth", {{"ETH_MTU", "1400", "", ""}})->status, 200);
    auto second = commit();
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
    ASSERT_EQ(save("/module/eth", {{"ETH_IPADDR", "192.168.1.7", "", ""}})->status, 200);
    ASSERT_EQ(b_.post("/module/eth/apply-confirm", {{"seconds", "30", "", ""}})->status, 303);
    ASSERT_TRUE(fs::exists(root_ / "var/run/kestrel-confirm.pid"));
    auto kept = b_.post("/confirm", {});
    ASSERT_TRUE(kept);
    ASSERT_EQ(kept->status, 200);
    EXPECT_NE(kept->body.find("Revision 1 is kept"), std::string::npos);
    EXPECT_TRUE(watchdog_gone(root_, 1));
    EXPECT_EQ(line_of(eth(), "ETH_IPADDR"), "ETH_IPADDR=192.168.1.7");
    // Settled: changes go through again.
    EXPECT_EQ(save("/module/eth", {{"ETH_MTU", "1400", "", ""}})->status, 200);
    EXPECT_EQ(line_of(eth(), "ETH_MTU"), "ETH_MTU=1400");
}

TEST_F(Web, FormNumbersAreReadStrictlyAndNulIsRefused) {
    start();
    sign_in();
    logging_eth(root_);
    ASSERT_EQ(b_.post("/module/eth", {{"ETH_IPADDR", "192.168.1.8", "", ""}})->status, 200);
    const std::string saved = eth();
    // Each would once have started a rollback timer of some other length.
    for (const char *bad : {"4294967297", "1e3", "5x", " 5", "+5", "0", "3601", "", "-1"}) {
        auto r = b_.post("/module/eth/apply-confirm", {{"seconds", bad, "", ""}});
        ASSERT_TRUE(r);
        EXPECT_EQ(r->status, 400) << bad;
        EXPECT_NE(r->body.find("The rollback time is a whole number of seconds from 1 to 3600"),
                  std::string::npos)
            << bad;
        EXPECT_FALSE(fs::exists(root_ / "var/run/kestrel-confirm.pid")) << bad;
    }
    for (const char *bad : {"0x", "1e0", "99"}) {
        auto r = b_.post("/module/eth/apply", {{"instance", bad, "", ""}});
        ASSERT_TRUE(r);
        EXPECT_EQ(r->status, 400) << bad;
        EXPECT_NE(r->body.find("nothing was applied"), std::string::npos) << bad;
    }
    EXPECT_EQ(log_of(root_, 0), "") << "no hook ran";

    // A NUL would end the value early for the checks and the store.
    const std::string nul("192.168.1.9\0; reboot", 20);
    for (bool multipart : {true, false}) {
        auto r = multipart
                     ? b_.post("/module/eth", {{"ETH_IPADDR", nul, "", ""}})
                     : b_.client().Post("/module/eth", b_.headers(),
                                        httplib::Params{{"ETH_IPADDR", nul}, {"csrf", b_.csrf}});
        ASSERT_TRUE(r);
        EXPECT_EQ(r->status, 400) << multipart;
        EXPECT_NE(r->body.find("NUL character"), std::string::npos);
    }
    EXPECT_EQ(eth(), saved);
}

namespace {

std::string head_of(int port, const std::string &request_line, const std::string &headers) {
    return request_line + "\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n" + headers + "\r\n";
}

// Sends body chunks (chunked encoding) until the server answers or total
// bytes went out; returns how many went out before the answer came.
size_t send_until_answered(int fd, size_t total) {
    const std::string chunk = "4000\r\n" + std::string(0x4000, 'a') + "\r\n";
    size_t sent = 0, off = 0;
    while (sent < total) {
        pollfd p{fd, POLLIN | POLLOUT, 0};
        if (poll(&p, 1, 60000) <= 0) break;
        if (p.revents & (POLLIN | POLLHUP | POLLERR)) break;
        ssize_t n = send(fd, chunk.data() + off, chunk.size() - off, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0) {
            if (errno == EAGAIN) continue;
            break;
        }
        sent += static_cast<size_t>(n);
        off = (off + static_cast<size_t>(n)) % chunk.size();
    }
    return sent;
}

}  // namespace

TEST_F(Web, EncodedOversizedAndOverlongRequestsAreRefusedBeforeTheirBodies) {
    start();
    sign_in();
    const std::string cookie = "Cookie: " + b_.cookie + "\r\n";
    // A compressed body would be inflated before any limit: refused on its
    // head alone, no byte of the body needed.
    for (const char *path : {"/restore", "/login", "/module/eth"}) {
        int fd = connect_from("127.0.0.1", b_.port);
        ASSERT_GE(fd, 0);
        ASSERT_TRUE(
            send_all(fd, head_of(b_.port, std::string("POST ") + path + " HTTP/1.1",
                                 cookie + "Content-Encoding: gzip\r\n"
                                          "Content-Type: multipart/form-data; boundary=x\r\n"
                                          "Content-Length: 1000000\r\n")));
        Raw r = read_answer(fd);
        close(fd);
        EXPECT_EQ(r.status, 415) << path;
    }
    // A body beyond the limit, chunked: answered 413 long before it is all
    // sent.
    {
        int fd = connect_from("127.0.0.1", b_.port);
        ASSERT_GE(fd, 0);
        ASSERT_TRUE(
            send_all(fd, head_of(b_.port, "POST /restore HTTP/1.1",
                                 cookie + "Transfer-Encoding: chunked\r\n"
                                          "Content-Type: multipart/form-data; boundary=x\r\n")));
        const size_t total = 64u << 20;
        size_t sent = send_until_answered(fd, total);
        Raw r = read_answer(fd);
        close(fd);
        EXPECT_EQ(r.status, 413);
        EXPECT_LT(sent, total);
    }
    // Too many headers, or one too long.
    std::string many;
    for (int i = 0; i < 200; i++) many += "X-Filler-" + std::to_string(i) + ": 1\r\n";
    std::string longer = "X-Long: " + std::string(32 << 10, 'a') + "\r\n";
    for (const std::string &h : {many, longer}) {
        Raw r =
            raw_request("127.0.0.1", b_.port,
                        head_of(b_.port, "GET / HTTP/1.1", cookie + h + "Connection: close\r\n"));
        EXPECT_EQ(r.status, 431) << h.size();
    }
    // The server goes on serving, two requests on one connection as well.
    auto ok = b_.get("/");
    ASSERT_TRUE(ok);
    EXPECT_EQ(ok->status, 200);
    Raw two = raw_request("127.0.0.1", b_.port,
                          head_of(b_.port, "GET /static/style.css HTTP/1.1", "") +
                              head_of(b_.port, "GET / HTTP/1.1", cookie + "Connection: close\r\n"));
    EXPECT_EQ(two.status, 200);
    EXPECT_NE(two.body.find("HTTP/1.1 200 OK"), std::string::npos) << "the second answer";
}

TEST_F(Web, SlowClientsHoldNoWorker) {
    start();
    sign_in();
    // More clients than workers, each sending its head a byte at a time.
    const std::string head =
        head_of(b_.port, "GET / HTTP/1.1", "Cookie: " + b_.cookie + "\r\nConnection: close\r\n");
    std::vector<int> slow;
    for (int i = 0; i < 12; i++) {
        int fd = connect_from("127.0.0.3", b_.port);
        ASSERT_GE(fd, 0);
        ASSERT_TRUE(send_all(fd, head.substr(0, 1)));
        slow.push_back(fd);
    }
    std::atomic<bool> answered{false};
    std::thread trickle([&] {
        for (size_t at = 1; at + 2 < head.size() && !answered; at++) {
            for (int fd : slow) send_all(fd, head.substr(at, 1));
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    });
    // A normal request is answered while they go on.
    httplib::Client c(b_.host, b_.port);
    c.set_read_timeout(30);
    auto r = c.Get("/", b_.headers());
    answered = true;
    trickle.join();
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200);
    for (int fd : slow) close(fd);
}

TEST_F(Web, SlowBodiesFromOneAddressHoldOnlySomeWorkers) {
    start();
    sign_in();
    // As many forms as there are workers, and more, their bodies sent a
    // byte at a time from one address.
    const std::string head = head_of(
        b_.port, "POST /profile HTTP/1.1",
        "Cookie: " + b_.cookie +
            "\r\nContent-Type: application/x-www-form-urlencoded\r\nContent-Length: 1000\r\n");
    std::vector<int> slow;
    for (int i = 0; i < 12; i++) {
        int fd = connect_from("127.0.0.5", b_.port);
        ASSERT_GE(fd, 0);
        ASSERT_TRUE(send_all(fd, head + "p"));
        slow.push_back(fd);
    }
    std::atomic<bool> answered{false};
    std::thread trickle([&] {
        for (int i = 0; i < 900 && !answered; i++) {
            for (int fd : slow) send_all(fd, "x");
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    });
    httplib::Client c(b_.host, b_.port);
    c.set_read_timeout(30);
    auto r = c.Get("/", b_.headers());
    answered = true;
    trickle.join();
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200);
    for (int fd : slow) close(fd);
}

TEST_F(Web, ConnectionsPerAddressAreBounded) {
    start();
    sign_in();
    // Sixteen open connections from one address, sending nothing yet...
    std::vector<int> open;
    for (int i = 0; i < 16; i++) {
        int fd = connect_from("127.0.0.4", b_.port);
        ASSERT_GE(fd, 0);
        open.push_back(fd);
    }
    // ...the next one from there is closed unanswered, and one from
    // elsewhere is served, as are those open ones.
    const std::string head =
        head_of(b_.port, "GET /static/style.css HTTP/1.1", "Connection: close\r\n");
    int extra = connect_from("127.0.0.4", b_.port);
    ASSERT_GE(extra, 0);
    send_all(extra, head);
    Raw none = read_answer(extra);
    close(extra);
    EXPECT_EQ(none.status, 0);
    auto other = b_.get("/");
    ASSERT_TRUE(other);
    EXPECT_EQ(other->status, 200);
    ASSERT_TRUE(send_all(open.front(), head));
    EXPECT_EQ(read_answer(open.front()).status, 200);
    for (int fd : open) close(fd);
}

TEST_F(Web, TlsWithASelfSignedPairMadeOnceOrAGivenOne) {
    start({"--listen", "127.0.0.1:0", "--tls"});
    ASSERT_EQ(server_->first_line().rfind("https://127.0.0.1:", 0), 0u) << server_->first_line();
    const fs::path dir = root_ / "var/data/kestrel/web";
    const fs::path cert = dir / "cert-127.0.0.1.pem", key = dir / "key-127.0.0.1.pem";
    for (const fs::path &p : {cert, key}) {
        ASSERT_TRUE(fs::exists(p)) << p;
        EXPECT_EQ(fs::status(p).permissions() & fs::perms::all,
                  fs::perms::owner_read | fs::perms::owner_write)
            << p;
    }
    auto https = [&](const fs::path &ca) {
        auto c = std::make_unique<httplib::SSLClient>(b_.host, b_.port);
        c->set_ca_cert_path(ca.c_str());
        c->enable_server_certificate_verification(true);
        c->set_read_timeout(60);
        return c;
    };
    // The certificate names the address: a verifying client accepts it.
    auto login = https(cert)->Get(login_path_);
    ASSERT_TRUE(login) << httplib::to_string(login.error());
    ASSERT_EQ(login->status, 303);
    std::string set = login->get_header_value("Set-Cookie");
    EXPECT_NE(set.find("; Secure"), std::string::npos) << set;
    std::string cookie = set.substr(0, set.find(';'));
    auto page = https(cert)->Get("/module/eth", {{"Cookie", cookie}});
    ASSERT_TRUE(page);
    EXPECT_EQ(page->status, 200);
    EXPECT_NE(page->body.find("192.168.1.1"), std::string::npos);
    // Plain HTTP gets no page.
    auto plain = b_.client().Get("/module/eth", {{"Cookie", cookie}});
    EXPECT_TRUE(!plain || plain->status != 200);
    const std::string pem = read_file(cert);
    EXPECT_EQ(server_->stop(), 0);

    // The next start keeps the pair; given files are used as they are.
    start({"--listen", "127.0.0.1:0", "--tls"});
    EXPECT_EQ(read_file(cert), pem);
    EXPECT_EQ(server_->stop(), 0);
    fs::copy_file(cert, dir_ / "given.pem");
    fs::copy_file(key, dir_ / "given.key");
    fs::remove(cert);
    fs::remove(key);
    start({"--listen", "127.0.0.1:0", "--cert", (dir_ / "given.pem").string(), "--key",
           (dir_ / "given.key").string()});
    EXPECT_FALSE(fs::exists(cert)) << "no pair made when one is given";
    auto given = https(dir_ / "given.pem")->Get(login_path_);
    ASSERT_TRUE(given) << httplib::to_string(given.error());
    EXPECT_EQ(given->status, 303);
    // A key that does not fit is refused at the start.
    EXPECT_EQ(server_->stop(), 0);
    server_.reset();
    std::ofstream(dir_ / "bad.key") << "not a key\n";
    ServeProcess bad(root_, {"--listen", "127.0.0.1:0", "--cert", (dir_ / "given.pem").string(),
                             "--key", (dir_ / "bad.key").string()});
    EXPECT_EQ(bad.wait_exit(), 1);
    EXPECT_NE(bad.output().find("cannot use the key"), std::string::npos) << bad.output();
}

// A stand-in service script that appends "NAME ARG" to the root's runs.log.
void logging_script(const fs::path &root, const std::string &name) {
    const fs::path script = root / "etc/rc.d/init.d" / name;
    std::ofstream(script) << "#!/bin/sh\necho \"" << name << " ${1:-}\" >> '"
                          << (root / "runs.log").string() << "'\n";
    fs::permissions(script, fs::perms::owner_all | fs::perms::group_read | fs::perms::others_read);
}

std::string changes_link(const std::string &page) {
    std::smatch m;
    return std::regex_search(page, m, std::regex(R"~(id="changes-link"[^>]*>(Changes \(\d+\)))~"))
               ? m[1].str()
               : "";
}

TEST_F(Web, StagedChangesAcrossModulesAreReviewedThenWrittenAsOneRevision) {
    start();
    sign_in();
    logging_script(root_, "eth");
    logging_script(root_, "ntp");
    const auto before = snapshot(root_ / "etc");
    ASSERT_EQ(b_.post("/module/eth", {{"ETH_MTU", "1400", "", ""}})->status, 200);
    auto ntp = b_.post("/module/ntp", {{"NTP_PRIMARY_SERVER", "ntp.example", "", ""},
                                      {"orig.NTP_PRIMARY_SERVER", "pool.ntp.org", "", ""}});
    ASSERT_TRUE(ntp);
    ASSERT_EQ(ntp->status, 200) << ntp->body;
    EXPECT_TRUE(differ(before, snapshot(root_ / "etc")).empty()) << "staging writes nothing";
    // Every page counts them; the module page names its own.
    for (const char *path : {"/", "/history", "/module/ntp"}) {
        auto r = b_.get(path);
        ASSERT_TRUE(r);
        EXPECT_EQ(changes_link(r->body), "Changes (2)") << path;
    }
    EXPECT_NE(b_.get("/module/eth")->body.find("id=\"staged-here\""), std::string::npos);

    auto review = b_.get("/changes");
    ASSERT_TRUE(review);
    ASSERT_EQ(review->status, 200) << review->body;
    EXPECT_NE(review->body.find("ETH_MTU: 1500 -&gt; 1400"), std::string::npos) << review->body;
    EXPECT_NE(review->body.find("NTP_PRIMARY_SERVER: pool.ntp.org -&gt; ntp.example"),
              std::string::npos);
    for (const char *id : {"commit-save", "commit-apply", "commit-confirm", "discard"})
        EXPECT_NE(review->body.find(std::string("id=\"") + id + "\""), std::string::npos) << id;

    auto done = commit("apply");
    ASSERT_TRUE(done);
    ASSERT_EQ(done->status, 200) << done->body;
    EXPECT_NE(done->body.find("Saved as revision 1."), std::string::npos) << done->body;
    EXPECT_EQ(line_of(eth(), "ETH_MTU"), "ETH_MTU=1400");
    EXPECT_EQ(line_of(read_file(root_ / "etc/settings.ntp"), "NTP_PRIMARY_SERVER"),
              "NTP_PRIMARY_SERVER=ntp.example");
    // One revision over both, and one apply of each module.
    auto list = b_.get("/history");
    ASSERT_TRUE(list);
    EXPECT_NE(list->body.find("web: set ETH_MTU=1400 NTP_PRIMARY_SERVER=ntp.example --apply"),
              std::string::npos)
        << list->body;
    EXPECT_EQ(b_.get("/history/2")->status, 404);
    std::string log = log_of(root_, 2);
    EXPECT_NE(log.find("eth "), std::string::npos) << log;
    EXPECT_NE(log.find("ntp "), std::string::npos) << log;
    EXPECT_EQ(changes_link(list->body), "Changes (0)");

    // Discard drops what is staged, writing nothing.
    const auto saved = snapshot(root_ / "etc");
    ASSERT_EQ(b_.post("/module/eth", {{"ETH_MTU", "1300", "", ""}})->status, 200);
    auto gone = b_.post("/changes/discard", {});
    ASSERT_TRUE(gone);
    EXPECT_EQ(gone->status, 303);
    EXPECT_EQ(changes_link(b_.get("/")->body), "Changes (0)");
    auto empty = commit();
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->status, 409);
    EXPECT_TRUE(differ(saved, snapshot(root_ / "etc")).empty());
}

TEST_F(Web, AKeyChangedAfterStagingIsAConflictAndNothingIsWritten) {
    start();
    sign_in();
    auto form = form_of(b_.get("/module/eth")->body);
    set_field(form, "ETH_MTU", "1400");
    set_field(form, "ETH_GATEWAY", "192.168.1.9");
    ASSERT_EQ(b_.post("/module/eth", form)->status, 200);
    ASSERT_EQ(run_tool(root_, {"set", "eth", "ETH_MTU=1300"}), 0);
    const std::string moved = eth();
    auto r = commit("apply");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 409) << r->body;
    // Key, the value it was staged from, the value now, the staged one.
    std::smatch m;
    ASSERT_TRUE(std::regex_search(r->body, m, std::regex(R"~(<tr id="conflict-ETH_MTU">(.*?)</tr>)~")))
        << r->body;
    EXPECT_EQ(m[1].str(),
              "<td class=\"key\">ETH_MTU</td><td>1500</td><td>1300</td><td>1400</td>");
    EXPECT_EQ(r->body.find("id=\"conflict-ETH_GATEWAY\""), std::string::npos);
    EXPECT_EQ(r->body.find("id=\"commit-save\""), std::string::npos);
    EXPECT_EQ(eth(), moved);
    EXPECT_EQ(changes_link(r->body), "Changes (2)") << "kept staged";
}

TEST_F(Web, BannerOnEveryPageWhileAChangeWaitsAndRollBackNowTakesBackWhatWasSavedBefore) {
    start();
    sign_in();
    logging_eth(root_);
    const std::string before = eth();
    // The LAN moves without apply; later the MTU with a rollback.
    ASSERT_EQ(save("/module/eth", {{"ETH_IPADDR", "10.0.0.1", "", ""},
                                   {"ETH_DHCP_POOL_LO", "10.0.0.100", "", ""},
                                   {"ETH_DHCP_POOL_HI", "10.0.0.199", "", ""},
                                   {"ETH_DHCP_STAT_IPADDR1", "10.0.0.10", "", ""},
                                   {"ETH_DHCP_STAT_IPADDR2", "10.0.0.11", "", ""}})
                  ->status,
              200);
    ASSERT_EQ(b_.post("/module/eth", {{"ETH_MTU", "1400", "", ""}})->status, 200);
    for (const char *bad : {"0", "5x", "99999"}) {
        auto r = commit("confirm", {{"seconds", bad, "", ""}});
        ASSERT_TRUE(r);
        EXPECT_EQ(r->status, 400) << bad;
    }
    auto waiting = commit("confirm", {{"seconds", "3600", "", ""}});
    ASSERT_TRUE(waiting);
    ASSERT_EQ(waiting->status, 303) << waiting->body;
    EXPECT_EQ(waiting->get_header_value("Location"), "/confirm");
    EXPECT_EQ(line_of(eth(), "ETH_MTU"), "ETH_MTU=1400");
    for (const char *path : {"/", "/module/ntp", "/changes", "/history"}) {
        auto r = b_.get(path);
        ASSERT_TRUE(r);
        std::smatch m;
        ASSERT_TRUE(std::regex_search(
            r->body, m, std::regex(R"~(<strong id="banner-countdown" data-left="(\d+)">)~")))
            << path;
        EXPECT_GT(std::stoi(m[1].str()), 0);
        EXPECT_LE(std::stoi(m[1].str()), 3600);
        EXPECT_NE(r->body.find("<form method=\"post\" action=\"/confirm\""), std::string::npos);
        EXPECT_NE(r->body.find("id=\"banner-rollback\""), std::string::npos) << path;
        EXPECT_NE(r->body.find("/static/banner.js"), std::string::npos);
    }
    auto back = b_.post("/confirm/rollback", {});
    ASSERT_TRUE(back);
    ASSERT_EQ(back->status, 200) << back->body;
    // Both come back: the MTU and the address saved before it.
    EXPECT_EQ(eth(), before);
    auto after = b_.get("/");
    EXPECT_EQ(after->body.find("id=\"banner\""), std::string::npos);
}

TEST_F(Web, ApplyIsOfferedAfterARevertAndRunsTheModulesHooks) {
    start();
    sign_in();
    logging_eth(root_);
    ASSERT_EQ(save("/module/eth", {{"ETH_IPADDR", "192.168.1.5", "", ""}})->status, 200);
    auto reverted = b_.post("/history/1/revert", {});
    ASSERT_TRUE(reverted);
    ASSERT_EQ(reverted->status, 200) << reverted->body;
    EXPECT_NE(reverted->body.find(R"~(<input type="hidden" name="module" value="eth">)~"),
              std::string::npos)
        << reverted->body;
    auto applied = b_.post("/apply", {{"module", "eth", "", ""}});
    ASSERT_TRUE(applied);
    EXPECT_EQ(applied->status, 200) << applied->body;
    EXPECT_NE(applied->body.find("<td>eth</td><td><span class=\"ok\">done</span>"),
              std::string::npos)
        << applied->body;
    EXPECT_EQ(log_of(root_, 1), "eth restart ETH_IPADDR=192.168.1.1\n");
    // A failing service script is said as failed; no module is no apply.
    std::ofstream(root_ / "etc/rc.d/init.d/ipsec", std::ios::trunc) << "#!/bin/sh\nexit 3\n";
    auto failed = b_.post("/apply", {{"module", "ipsec", "", ""}});
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->status, 500);
    EXPECT_NE(failed->body.find("<span class=\"failed\">failed"), std::string::npos);
    auto none = b_.post("/apply", {{"module", "nosuch", "", ""}});
    ASSERT_TRUE(none);
    EXPECT_EQ(none->status, 400);
}
