#pragma once
// A program run as a child process with its standard output and error read through pipes, for
// tests that talk to it while it runs: fork and exec on POSIX systems, CreateProcessW on Windows.

#include <chrono>
#include <string>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace quorvane::test {

#ifdef _WIN32

// The Windows branch: pipes read by peeking (no reader threads, so closing a pipe is safe), and
// no signals (Windows has none to send to another process).
class ChildProcess {
  public:
    explicit ChildProcess(const std::vector<std::string>& argv) {
        SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
        HANDLE out_w = nullptr;
        HANDLE err_w = nullptr;
        if (!CreatePipe(&out_, &out_w, &inherit, 0) || !CreatePipe(&err_, &err_w, &inherit, 0)) {
            return;
        }
        SetHandleInformation(out_, HANDLE_FLAG_INHERIT, 0);
        SetHandleInformation(err_, HANDLE_FLAG_INHERIT, 0);
        STARTUPINFOW si{};
        si.cb = sizeof si;
        si.dwFlags = STARTF_USESTDHANDLES;
        si.hStdInput = nullptr;
        si.hStdOutput = out_w;
        si.hStdError = err_w;
        std::wstring command = command_line(argv);
        PROCESS_INFORMATION pi{};
        if (CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                           &si, &pi)) {
            process_ = pi.hProcess;
            CloseHandle(pi.hThread);
        }
        CloseHandle(out_w);
        CloseHandle(err_w);
        if (process_ == nullptr) {
            close_pipes();
        }
    }
    ~ChildProcess() {
        if (process_ != nullptr) {
            if (status_ == kRunning) {
                TerminateProcess(process_, 1);
                WaitForSingleObject(process_, INFINITE);
            }
            CloseHandle(process_);
        }
        close_pipes();
    }
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    bool started() const { return process_ != nullptr; }
    void close_out() { close_handle(out_); }

    std::string wait_for_err_line(const std::string& prefix, int timeout_ms) {
        const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
        for (;;) {
            std::size_t start = 0;
            for (std::size_t end; (end = err_text_.find('\n', start)) != std::string::npos;
                 start = end + 1) {
                if (err_text_.compare(start, prefix.size(), prefix) == 0) {
                    std::string line = err_text_.substr(start, end - start);
                    if (!line.empty() && line.back() == '\r') {
                        line.pop_back();
                    }
                    return line;
                }
            }
            if (!pump(deadline) &&
                (Clock::now() >= deadline || (out_ == nullptr && err_ == nullptr))) {
                return "";
            }
        }
    }

    bool wait_for_out_lines(std::size_t count, int timeout_ms) {
        const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
        for (;;) {
            std::size_t lines = 0;
            for (const char c : out_text_) {
                lines += c == '\n' ? 1 : 0;
            }
            if (lines >= count) {
                return true;
            }
            if (!pump(deadline) &&
                (Clock::now() >= deadline || (out_ == nullptr && err_ == nullptr))) {
                return false;
            }
        }
    }

    int finish(int timeout_ms) {
        const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
        while (out_ != nullptr || err_ != nullptr) {
            if (!pump(deadline) && Clock::now() >= deadline) {
                break;
            }
        }
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        DWORD code = 0;
        if (WaitForSingleObject(process_, static_cast<DWORD>(left > 0 ? left : 0)) ==
                WAIT_OBJECT_0 &&
            GetExitCodeProcess(process_, &code)) {
            status_ = static_cast<int>(code);
            return status_;
        }
        TerminateProcess(process_, 1);
        WaitForSingleObject(process_, INFINITE);
        status_ = -1;
        return status_;
    }

    const std::string& out() const { return out_text_; }
    const std::string& err() const { return err_text_; }

  private:
    using Clock = std::chrono::steady_clock;
    static constexpr int kRunning = -2;

    // Windows' rules for one command line that the C run-time splits back into argv.
    static std::wstring command_line(const std::vector<std::string>& argv) {
        std::string line;
        for (const std::string& arg : argv) {
            if (!line.empty()) {
                line += ' ';
            }
            line += '"';
            std::size_t backslashes = 0;
            for (const char c : arg) {
                if (c == '\\') {
                    ++backslashes;
                    continue;
                }
                line.append(c == '"' ? 2 * backslashes + 1 : backslashes, '\\');
                backslashes = 0;
                line += c;
            }
            line.append(2 * backslashes, '\\');
            line += '"';
        }
        const int n =
            MultiByteToWideChar(CP_UTF8, 0, line.data(), static_cast<int>(line.size()), nullptr, 0);
        std::wstring wide(static_cast<std::size_t>(n), L'\0');
        MultiByteToWideChar(CP_UTF8, 0, line.data(), static_cast<int>(line.size()), wide.data(), n);
        return wide;
    }

    // Reads what is available on either pipe; false when nothing came before the deadline.
    bool pump(Clock::time_point deadline) {
        for (;;) {
            bool got = read_from(out_, out_text_);
            got = read_from(err_, err_text_) || got;
            if (got) {
                return true;
            }
            if ((out_ == nullptr && err_ == nullptr) || Clock::now() >= deadline) {
                return false;
            }
            Sleep(5);
        }
    }
    // True when it read something or found the end of the pipe.
    static bool read_from(HANDLE& pipe, std::string& into) {
        if (pipe == nullptr) {
            return false;
        }
        DWORD available = 0;
        if (!PeekNamedPipe(pipe, nullptr, 0, nullptr, &available, nullptr)) {
            close_handle(pipe);  // the child closed its end
            return true;
        }
        if (available == 0) {
            return false;
        }
        char buffer[4096];
        DWORD n = 0;
        if (!ReadFile(pipe, buffer, available < sizeof buffer ? available : sizeof buffer, &n,
                      nullptr) ||
            n == 0) {
            close_handle(pipe);
            return true;
        }
        into.append(buffer, n);
        return true;
    }
    static void close_handle(HANDLE& h) {
        if (h != nullptr) {
            CloseHandle(h);
            h = nullptr;
        }
    }
    void close_pipes() {
        close_handle(out_);
        close_handle(err_);
    }

    HANDLE process_ = nullptr;
    HANDLE out_ = nullptr;
    HANDLE err_ = nullptr;
    int status_ = kRunning;
    std::string out_text_;
    std::string err_text_;
};

#else

class ChildProcess {
  public:
    explicit ChildProcess(const std::vector<std::string>& argv) {
        int out[2];
        int err[2];
        if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) {
            return;
        }
        pid_ = ::fork();
        if (pid_ == 0) {
            ::dup2(out[1], 1);
            ::dup2(err[1], 2);
            std::vector<char*> args;
            for (const std::string& a : argv) {
                args.push_back(const_cast<char*>(a.c_str()));
            }
            args.push_back(nullptr);
            ::execv(args[0], args.data());
            ::_exit(127);
        }
        ::close(out[1]);
        ::close(err[1]);
        out_fd_ = out[0];
        err_fd_ = err[0];
    }
    ~ChildProcess() {
        if (pid_ > 0 && status_ == kRunning) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        close_pipes();
    }
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    bool started() const { return pid_ > 0; }
    // Closes the reading end of the child's standard output, as a reader that has had enough.
    void close_out() {
        if (out_fd_ >= 0) {
            ::close(out_fd_);
            out_fd_ = -1;
        }
    }
    void signal(int sig) const { ::kill(pid_, sig); }

    // Reads until standard error holds a whole line that starts with `prefix`, for up to
    // `timeout_ms`; returns that line, or "" when it did not come.
    std::string wait_for_err_line(const std::string& prefix, int timeout_ms) {
        const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
        for (;;) {
            std::size_t start = 0;
            for (std::size_t end; (end = err_.find('\n', start)) != std::string::npos;
                 start = end + 1) {
                if (err_.compare(start, prefix.size(), prefix) == 0) {
                    return err_.substr(start, end - start);
                }
            }
            if (!pump(deadline) && (Clock::now() >= deadline || (out_fd_ < 0 && err_fd_ < 0))) {
                return "";
            }
        }
    }

    // Reads until standard output holds `count` whole lines, for up to `timeout_ms`.
    bool wait_for_out_lines(std::size_t count, int timeout_ms) {
        const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
        for (;;) {
            std::size_t lines = 0;
            for (const char c : out_) {
                lines += c == '\n' ? 1 : 0;
            }
            if (lines >= count) {
                return true;
            }
            if (!pump(deadline) && (Clock::now() >= deadline || (out_fd_ < 0 && err_fd_ < 0))) {
                return false;
            }
        }
    }

    // Waits up to `timeout_ms` for the end; returns the exit status, or -1 (and kills the
    // child) when it did not end or died by a signal.
    int finish(int timeout_ms) {
        const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
        while (out_fd_ >= 0 || err_fd_ >= 0) {
            if (!pump(deadline) && Clock::now() >= deadline) {
                break;
            }
        }
        int raw = 0;
        for (;;) {
            const pid_t done = ::waitpid(pid_, &raw, WNOHANG);
            if (done == pid_) {
                status_ = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
                return status_;
            }
            if (Clock::now() >= deadline) {
                ::kill(pid_, SIGKILL);
                ::waitpid(pid_, nullptr, 0);
                status_ = -1;
                return status_;
            }
            ::usleep(10'000);
        }
    }

    const std::string& out() const { return out_; }
    const std::string& err() const { return err_; }

  private:
    using Clock = std::chrono::steady_clock;
    static constexpr int kRunning = -2;

    // Reads what is available on either pipe; false when nothing came before the deadline.
    bool pump(Clock::time_point deadline) {
        pollfd fds[2] = {{out_fd_, POLLIN, 0}, {err_fd_, POLLIN, 0}};
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0 || (out_fd_ < 0 && err_fd_ < 0)) {
            return false;
        }
        if (::poll(fds, 2, static_cast<int>(left)) <= 0) {
            return false;
        }
        read_from(fds[0], out_fd_, out_);
        read_from(fds[1], err_fd_, err_);
        return true;
    }
    static void read_from(const pollfd& p, int& fd, std::string& into) {
        if (fd < 0 || (p.revents & (POLLIN | POLLHUP | POLLERR)) == 0) {
            return;
        }
        char buffer[4096];
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n > 0) {
            into.append(buffer, static_cast<std::size_t>(n));
        } else {
            ::close(fd);
            fd = -1;
        }
    }
    void close_pipes() {
        for (int* fd : {&out_fd_, &err_fd_}) {
            if (*fd >= 0) {
                ::close(*fd);
                *fd = -1;
            }
        }
    }

    pid_t pid_ = -1;
    int out_fd_ = -1;
    int err_fd_ = -1;
    int status_ = kRunning;
    std::string out_;
    std::string err_;
};

#endif  // _WIN32

// The lines of a text, without their line ends (LF, or CR LF as Windows programs write them).
inline std::vector<std::string> split_lines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
        lines.push_back(text.substr(start, end - start));
        if (!lines.back().empty() && lines.back().back() == '\r') {
            lines.back().pop_back();
        }
    }
    if (start < text.size()) {
        lines.push_back(text.substr(start));
    }
    return lines;
}

}  // namespace quorvane::test
