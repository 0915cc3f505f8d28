#include "core/input.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "core/backup.h"
#include "core/error.h"
#include "core/files.h"
#include "kestrel/io.h"

namespace tool {
namespace {

[[noreturn]] void not_a_backup(const std::string &name, const std::string &why) {
    throw Failure("not a backup: " + name + " " + why + "; nothing changed");
}

// Waits until fd has data or its writer is gone; false after
// kInputIdleSeconds without either.
bool wait_readable(int fd, const std::string &name) {
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        int r = poll(&p, 1, kInputIdleSeconds * 1000);
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) throw Failure("cannot read " + name + ": " + strerror(errno));
        return r > 0;
    }
}

// Reads fd to its end, at most kBackupLimit bytes. A pipe is read only when
// poll says it has data (standard input is blocking), a FIFO opened
// non-blocking waits in poll when its writer has sent nothing yet; either
// gives up after kInputIdleSeconds of silence.
std::string read_fd(int fd, const std::string &name, bool pipe, bool blocking) {
    std::string data;
    char buf[16384];
    auto silent = [&] {
        wipe(data);
        not_a_backup(name, "sent no data for " + std::to_string(kInputIdleSeconds) + " seconds");
    };
    for (;;) {
        if (pipe && blocking && !wait_readable(fd, name)) silent();
        ssize_t n = cfg_io_read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno == EAGAIN && pipe) {
            if (!wait_readable(fd, name)) silent();
            continue;
        }
        if (n < 0) {
            int e = errno;
            wipe(data);
            throw Failure("cannot read " + name + ": " + strerror(e));
        }
        if (n == 0) break;
        if (data.size() + static_cast<size_t>(n) > kBackupLimit) {
            wipe(data);
            not_a_backup(name, "is larger than " + std::to_string(kBackupLimit >> 20) +
                                   " MiB (a full router's backup is about 100 KB)");
        }
        data.append(buf, static_cast<size_t>(n));
    }
    return data;
}

// A KEY=VALUE line: the key a run of letters, digits and underscores.
bool has_setting_line(const std::string &text) {
    size_t start = 0;
    while (start < text.size()) {
        size_t nl = text.find('\n', start);
        if (nl == std::string::npos) nl = text.size();
        size_t i = start;
        while (i < nl && (isalnum(static_cast<unsigned char>(text[i])) || text[i] == '_')) i++;
        if (i > start && i < nl && text[i] == '=') return true;
        start = nl + 1;
    }
    return false;
}

}  // namespace

bool looks_encrypted(const std::string &text) { return text.compare(0, 10, "U2FsdGVkX1") == 0; }

std::string read_backup_input(const std::string &path) {
    const bool stdin_input = path == "-";
    const std::string name = stdin_input ? "standard input" : path;
    int fd = STDIN_FILENO;
    Fd opened;  // the backup's own descriptor (standard input stays open)
    struct stat st;
    if (stdin_input) {
        if (fstat(fd, &st) != 0)
            throw Failure("cannot read standard input: " + std::string(strerror(errno)));
    } else {
        if (stat(path.c_str(), &st) != 0)
            throw Failure("cannot read the backup " + path + ": " + strerror(errno));
    }
    const bool pipe = S_ISFIFO(st.st_mode);
    if (!S_ISREG(st.st_mode) && !pipe)
        not_a_backup(name, std::string("is ") + file_kind(st.st_mode));
    if (S_ISREG(st.st_mode) && static_cast<unsigned long long>(st.st_size) > kBackupLimit)
        not_a_backup(name, "is larger than " + std::to_string(kBackupLimit >> 20) +
                               " MiB (a full router's backup is about 100 KB)");
    if (!stdin_input) {
        // Non-blocking: opening a FIFO does not wait for a writer, and a
        // read of one without a writer ends at once.
        opened.reset(cfg_io_open(path.c_str(),
                                 O_RDONLY | O_CLOEXEC | O_NOCTTY | (pipe ? O_NONBLOCK : 0), 0));
        if (!opened) throw Failure("cannot read the backup " + path + ": " + strerror(errno));
        fd = opened.get();
        if (fstat(fd, &st) != 0 || !(S_ISREG(st.st_mode) || S_ISFIFO(st.st_mode)))
            not_a_backup(name, "changed while it was opened");
    }
    std::string data = read_fd(fd, name, pipe, stdin_input);
    opened.reset();
    if (data.empty()) not_a_backup(name, pipe ? "sent no data" : "is empty");
    try {
        refuse_non_backup(data, name);
    } catch (...) {
        wipe(data);
        throw;
    }
    return data;
}

void refuse_non_backup(const std::string &data, const std::string &name) {
    if (data.empty()) not_a_backup(name, "is empty");
    if (data.find('\0') != std::string::npos) not_a_backup(name, "holds binary data");
    if (!looks_encrypted(data) && !has_setting_line(data))
        not_a_backup(name, "holds no KEY=VALUE line");
}

PrivateCopy::PrivateCopy(const std::string &data) {
    // A file without a name (memory, or an unnamed file in TMPDIR) that the
    // library opens through /proc/self/fd: a process that is killed leaves
    // nothing behind. A named file only where neither is available.
    const char *tmp = getenv("TMPDIR");
    const std::string dir = tmp && *tmp ? tmp : "/tmp";
    fd_.reset(memfd_create("kestrel-backup", MFD_CLOEXEC));
    if (!fd_) fd_.reset(cfg_io_open(dir.c_str(), O_RDWR | O_TMPFILE | O_EXCL | O_CLOEXEC, 0600));
    if (fd_) {
        path_ = "/proc/self/fd/" + std::to_string(fd_.get());
        if (access(path_.c_str(), R_OK) != 0) fd_.reset();
    }
    if (!fd_) {
        named_ = true;
        path_ = dir + "/kestrel-backup-XXXXXX";
        fd_.reset(mkstemp(path_.data()));
        if (!fd_) {
            std::string e = strerror(errno);
            path_.clear();
            throw Failure("cannot make a private copy of the backup in " + dir + ": " + e);
        }
        fcntl(fd_.get(), F_SETFD, FD_CLOEXEC);
    }
    if (const int err = cfg_io_write_all(fd_.get(), data.data(), data.size())) {
        wipe_and_close();
        throw Failure(std::string("cannot make a private copy of the backup: ") + strerror(err));
    }
}

void PrivateCopy::wipe_and_close() {
    // The copy may hold secrets: overwrite it before it goes.
    struct stat st;
    if (fstat(fd_.get(), &st) == 0 && st.st_size > 0) {
        std::string zeros(static_cast<size_t>(st.st_size), '\0');
        ssize_t ignored = cfg_io_pwrite(fd_.get(), zeros.data(), zeros.size(), 0);
        (void)ignored;
    }
    fd_.reset();
    if (named_) cfg_io_unlink(path_.c_str());
    path_.clear();
}

PrivateCopy::~PrivateCopy() {
    if (fd_) wipe_and_close();
}

}  // namespace tool
