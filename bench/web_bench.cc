// The page's speed and memory: `kestrel serve` on a copy of the sample
// router, driven over loopback. For the overview and the largest module
// page (ipsec) it reports the server's time per request (its Server-Timing
// header), the client's round trip, and requests per second with a few
// concurrent keep-alive clients; and the server's resident memory idle and
// busy.
//   web_bench [SECONDS_PER_PAGE] [CLIENTS]
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// Resident memory of a process in KiB (field VmRSS or VmHWM).
long status_kib(pid_t pid, const char *field) {
    // The field is passed with its colon. For "VmRSS:" the number is read from offset 7, past the
    // tab, and strtol skips the padding. The result is -1 when the process is gone or the field is
    // missing.
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(in, line);)
        if (line.rfind(field, 0) == 0)
            return std::strtol(line.c_str() + strlen(field) + 1, nullptr, 10);
    return -1;
}

// Reads the number after the first "dur=": "total;dur=1.25" gives 1.25, and a header without it
// gives -1. The result must hold a response, which the callers check first.
double server_ms(const httplib::Result &r) {
    std::string t = r->get_header_value("Server-Timing");
    size_t at = t.find("dur=");
    return at == std::string::npos ? -1 : std::atof(t.c_str() + at + 4);
}

// Both vectors get one entry per request. Each client thread fills its own Stats, and they are
// merged with add once the threads have ended.
struct Stats {
    std::vector<double> server, round;
    void add(const Stats &o) {
        server.insert(server.end(), o.server.begin(), o.server.end());
        round.insert(round.end(), o.round.begin(), o.round.end());
    }
};

// Takes the vector by value because it sorts it. The index is rounded to the nearest rank: with
// 280 samples, p = .5 picks v[140] and p = .99 picks v[276]. An empty set gives 0.
double pct(std::vector<double> v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, static_cast<size_t>(p * (v.size() - 1) + 0.5))];
}

double mean(const std::vector<double> &v) {
    double s = 0;
    for (double x : v) s += x;
    return v.empty() ? 0 : s / v.size();
}

}  // namespace

int main(int argc, char **argv) {
    double seconds = argc > 1 ? std::atof(argv[1]) : 3;
    int clients = argc > 2 ? std::atoi(argv[2]) : 4;

    const char *tmp = getenv("TMPDIR");
    std::string dir = std::string(tmp && *tmp ? tmp : "/tmp") + "/kestrel-web-bench-XXXXXX";
    if (!mkdtemp(dir.data())) return perror("mkdtemp"), 1;
    fs::path root = fs::path(dir) / "router";
    // The server works on a copy, so the sample itself is not written to. Links are copied as
    // links instead of being followed.
    fs::copy(fs::path(KESTREL_EXAMPLES) / "router", root,
             fs::copy_options::recursive | fs::copy_options::copy_symlinks);

    // The server's standard output comes back through this pipe, as its first line is the only
    // place where the parent learns the port and the sign-in path.
    int out[2];
    if (pipe(out) != 0) return perror("pipe"), 1;
    pid_t pid = fork();
    if (pid == 0) {
        dup2(out[1], 1);
        int null = open("/dev/null", O_WRONLY);
        dup2(null, 2);
        close(out[0]);
        // Port 0 lets the kernel choose a free port.
        execl(KESTREL_BIN, KESTREL_BIN, "--root", root.c_str(), "serve", "--listen", "127.0.0.1:0",
              static_cast<char *>(nullptr));
        // Reached only if execl failed. _exit skips the exit handlers and stdio buffers inherited
        // from the parent, which then reads end of file and reports an empty line.
        _exit(127);
    }
    // Without this close the parent would itself hold a write end, and the read below would never
    // see end of file if the child died before printing a line.
    close(out[1]);
    std::string first;
    char c;
    while (read(out[0], &c, 1) == 1 && c != '\n') first += c;
    // The hooks are not run here; the rest of the output is not read.
    std::smatch m;
    // The whole line has to match: group 1 is the port, group 2 the path from its slash on.
    if (!std::regex_match(first, m, std::regex(R"(http://127\.0\.0\.1:(\d+)(/\S+))"))) {
        fprintf(stderr, "web_bench: kestrel serve printed %s\n", first.c_str());
        return 1;
    }
    int port = std::stoi(m[1].str());
    std::string login = m[2].str();

    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    // Taken before the first request, after a short pause for the server to settle.
    long idle_rss = status_kib(pid, "VmRSS:");

    httplib::Client signin("127.0.0.1", port);
    auto r = signin.Get(login);
    // The client does not follow redirects by default, so the 303 and its cookie are seen here.
    if (!r || r->status != 303) return fprintf(stderr, "web_bench: sign-in failed\n"), 1;
    std::string set = r->get_header_value("Set-Cookie");
    // Only the part before the first semicolon is sent back: "id=abc; Path=/" becomes "id=abc".
    httplib::Headers cookie = {{"Cookie", set.substr(0, set.find(';'))}};

    printf(
        "kestrel serve on 127.0.0.1:%d, sample router; %d concurrent keep-alive clients, "
        "%.1f s per page\n",
        port, clients, seconds);
    printf("idle RSS: %ld KiB\n\n", idle_rss);
    printf("%-16s %8s | %27s | %27s | %9s\n", "page", "bytes", "server ms mean/p50/p99",
           "round trip ms mean/p50/p99", "req/s");

    // Kept across the pages, so it ends as the highest sample of the whole run. Loading and then
    // storing the maximum is enough because only one sampler runs at a time and nothing else
    // writes it.
    std::atomic<long> busy_rss{0};
    for (const char *page : {"/", "/module/ipsec", "/module/eth"}) {
        // One client in sequence: the time of one request on an idle server.
        Stats seq;
        size_t bytes = 0;
        {
            httplib::Client cl("127.0.0.1", port);
            cl.set_keep_alive(true);
            cl.set_tcp_nodelay(true);
            for (int i = 0; i < 300; i++) {
                auto t0 = Clock::now();
                auto res = cl.Get(page, cookie);
                std::chrono::duration<double, std::milli> ms = Clock::now() - t0;
                if (!res || res->status != 200)
                    return fprintf(stderr, "web_bench: %s failed\n", page), 1;
                // The first 20 of the 300 requests are not recorded, which leaves 280 samples, but
                // a failure among them has already ended the run above.
                if (i < 20) continue;  // warm-up
                bytes = res->body.size();
                seq.server.push_back(server_ms(res));
                seq.round.push_back(ms.count());
            }
        }
        // Several clients at once for a while: throughput.
        std::vector<Stats> per(clients);
        std::atomic<long> done{0};
        std::atomic<bool> failed{false};
        // One deadline is fixed before the threads start, and the clients and the sampler all stop
        // by it.
        auto until = Clock::now() + std::chrono::duration<double>(seconds);
        std::vector<std::thread> threads;
        for (int t = 0; t < clients; t++)
            threads.emplace_back([&, t] {
                // Each thread has its own client, hence its own connection, and writes only to
                // per[t], so the samples need no lock.
                httplib::Client cl("127.0.0.1", port);
                cl.set_keep_alive(true);
                cl.set_tcp_nodelay(true);
                cl.set_tcp_nodelay(true);
                while (Clock::now() < until) {
                    auto t0 = Clock::now();
                    auto res = cl.Get(page, cookie);
                    std::chrono::duration<double, std::milli> ms = Clock::now() - t0;
                    // A failed client only sets the flag and stops; the main thread reports it
                    // after the joins, since returning while threads are still joinable would
                    // terminate the program.
                    if (!res || res->status != 200) {
                        failed = true;
                        return;
                    }
                    per[t].server.push_back(server_ms(res));
                    per[t].round.push_back(ms.count());
                    done++;
                }
            });
        std::thread sampler([&] {
            while (Clock::now() < until) {
                busy_rss = std::max(busy_rss.load(), status_kib(pid, "VmRSS:"));
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
        });
        auto t0 = Clock::now();
        for (auto &t : threads) t.join();
        sampler.join();
        // The elapsed time is measured instead of taken from seconds, because requests begun
        // before the deadline may end after it and still count in done.
        std::chrono::duration<double> took = Clock::now() - t0;
        if (failed) return fprintf(stderr, "web_bench: a request to %s failed\n", page), 1;
        Stats all;
        for (auto &s : per) all.add(s);
        printf("%-16s %8zu | %7.3f %7.3f %7.3f (1)  | %7.3f %7.3f %7.3f (1)  |\n", page, bytes,
               mean(seq.server), pct(seq.server, .5), pct(seq.server, .99), mean(seq.round),
               pct(seq.round, .5), pct(seq.round, .99));
        // The second row of a page leaves its name and size blank and shows the concurrent
        // clients' times with the request rate.
        printf("%-16s %8s | %7.3f %7.3f %7.3f (%d)  | %7.3f %7.3f %7.3f (%d)  | %9.0f\n", "", "",
               mean(all.server), pct(all.server, .5), pct(all.server, .99), clients,
               mean(all.round), pct(all.round, .5), pct(all.round, .99), clients,
               done / took.count());
    }
    // VmHWM is the kernel's own peak, so it also catches rises between two samples. It must be
    // read before the server is stopped, while its /proc entry still has the field.
    printf("\nbusy RSS: %ld KiB (peak VmHWM %ld KiB)\n", busy_rss.load(),
           status_kib(pid, "VmHWM:"));

    kill(pid, SIGTERM);
    int st = 0;
    waitpid(pid, &st, 0);
    // The read end stays open until the server has ended, since a write to a pipe without a reader
    // would raise SIGPIPE in it.
    close(out[0]);
    fs::remove_all(dir);
    // Success also requires that the server exited by itself with status 0 after SIGTERM; being
    // killed by the signal counts as failure.
    return WIFEXITED(st) && WEXITSTATUS(st) == 0 ? 0 : 1;
}
