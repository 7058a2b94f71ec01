// Helpers for transcript tests: run the real engine binary in a run folder
// of its own with a given standard input and arguments, and look at what it
// printed.
//
//   RunFolder run;                         // temp folder with log/ and an empty morvane.ini
//   run.write("morvane.ini", "log on\n");
//   Transcript t = run_morvane(run, "d\nquit\n", {"sd", "4"});
//   EXPECT_EQ(t.status, 0);
//   EXPECT_THAT(t.lines(), ...);
#pragma once

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace transcript {

// What a run left behind.
struct Transcript {
    std::string out;   // standard output
    std::string err;   // standard error (sanitizer reports land here)
    int status = -1;   // exit status, or -1 when killed by a signal
    int term_signal = 0;  // the signal that ended it, if any
    bool timed_out = false;

    std::vector<std::string> lines() const {
        std::vector<std::string> result;
        std::istringstream in(out);
        for (std::string line; std::getline(in, line);) result.push_back(line);
        return result;
    }
    bool has_line(const std::string& line) const {
        for (const std::string& l : lines())
            if (l == line) return true;
        return false;
    }
    int count_lines(const std::string& line) const {
        int n = 0;
        for (const std::string& l : lines()) n += l == line;
        return n;
    }
    // True when the output holds no sanitizer or crash report.
    bool clean() const {
        return err.find("Sanitizer") == std::string::npos &&
               err.find("runtime error") == std::string::npos && term_signal == 0 && !timed_out;
    }
};

// A fresh temporary run folder holding log/ and an empty morvane.ini;
// removed with everything in it at the end of the test.
class RunFolder {
public:
    explicit RunFolder(bool with_ini = true, bool with_log = true) {
        std::string pattern = (std::filesystem::temp_directory_path() / "morvane-run-XXXXXX").string();
        std::vector<char> name(pattern.begin(), pattern.end());
        name.push_back(0);
        if (!mkdtemp(name.data())) ADD_FAILURE() << "mkdtemp failed";
        path_ = name.data();
        if (with_log) std::filesystem::create_directory(path_ / "log");
        if (with_ini) write("morvane.ini", "");
    }
    ~RunFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    RunFolder(const RunFolder&) = delete;
    RunFolder& operator=(const RunFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::string str() const { return path_.string(); }

    void write(const std::string& file, const std::string& text) const {
        std::ofstream(path_ / file, std::ios::binary) << text;
    }
    std::string read(const std::string& file) const {
        std::ifstream in(path_ / file, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }
    bool exists(const std::string& file) const { return std::filesystem::exists(path_ / file); }

private:
    std::filesystem::path path_;
};

inline void set_nonblocking(int fd) { fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK); }

inline int64_t now_ms() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// A child process in a process group of its own, its standard streams on
// pipes; the descriptors are our ends.
struct Child {
    pid_t pid = -1;
    int to_child = -1, from_out = -1, from_err = -1;
};

// Starts argv[0] with the arguments in `cwd`, with the environment plus the
// `env` entries ("NAME=value"). Fails the test and returns a Child without
// a process when the pipes cannot be made.
inline Child spawn(const std::vector<std::string>& argv, const std::string& cwd,
                   const std::vector<std::string>& env = {}) {
    signal(SIGPIPE, SIG_IGN);  // a child that stops reading must not end the test
    Child child;
    int in_pipe[2], out_pipe[2], err_pipe[2];
    if (pipe(in_pipe) || pipe(out_pipe) || pipe(err_pipe)) {
        ADD_FAILURE() << "pipe failed";
        return child;
    }
    std::vector<std::string> env_text;
    for (char** e = environ; *e; e++) env_text.emplace_back(*e);
    for (const std::string& e : env) env_text.push_back(e);
    std::vector<char*> env_ptrs, arg_ptrs;
    for (std::string& e : env_text) env_ptrs.push_back(e.data());
    env_ptrs.push_back(nullptr);
    std::vector<std::string> args = argv;
    for (std::string& a : args) arg_ptrs.push_back(a.data());
    arg_ptrs.push_back(nullptr);

    child.pid = fork();
    if (child.pid == 0) {
        setpgid(0, 0);
        dup2(in_pipe[0], 0);
        dup2(out_pipe[1], 1);
        dup2(err_pipe[1], 2);
        for (int fd : {in_pipe[0], in_pipe[1], out_pipe[0], out_pipe[1], err_pipe[0], err_pipe[1]})
            close(fd);
        if (chdir(cwd.c_str()) != 0) _exit(126);
        execve(arg_ptrs[0], arg_ptrs.data(), env_ptrs.data());
        _exit(127);
    }
    close(in_pipe[0]);
    close(out_pipe[1]);
    close(err_pipe[1]);
    child.to_child = in_pipe[1];
    child.from_out = out_pipe[0];
    child.from_err = err_pipe[0];
    return child;
}

// Runs argv[0] with the arguments in `cwd`, feeding `input` on standard
// input and then closing it. `env` entries ("NAME=value") are added to the
// environment. After `timeout_ms` the whole process group is killed.
inline Transcript run_program(const std::vector<std::string>& argv, const std::string& input,
                              const std::string& cwd, const std::vector<std::string>& env = {},
                              int timeout_ms = 60000) {
    Transcript t;
    const Child child = spawn(argv, cwd, env);
    if (child.to_child < 0) return t;  // no pipes
    const pid_t pid = child.pid;
    int to_child = child.to_child, from_out = child.from_out, from_err = child.from_err;
    set_nonblocking(to_child);
    size_t written = 0;
    if (input.empty()) {
        close(to_child);
        to_child = -1;
    }

    int64_t deadline = now_ms() + timeout_ms;
    while (from_out >= 0 || from_err >= 0) {
        pollfd fds[3];
        int n = 0;
        if (to_child >= 0) fds[n++] = {to_child, POLLOUT, 0};
        if (from_out >= 0) fds[n++] = {from_out, POLLIN, 0};
        if (from_err >= 0) fds[n++] = {from_err, POLLIN, 0};
        int64_t left = deadline - now_ms();
        if (left <= 0) {
            t.timed_out = true;
            kill(-pid, SIGKILL);
            break;
        }
        if (poll(fds, nfds_t(n), int(left)) < 0 && errno != EINTR) break;
        for (int i = 0; i < n; i++) {
            if (!fds[i].revents) continue;
            int fd = fds[i].fd;
            if (fd == to_child) {
                ssize_t w = write(fd, input.data() + written, input.size() - written);
                if (w > 0) written += size_t(w);
                if (w < 0 && errno != EAGAIN) written = input.size();  // the child closed its end
                if (written == input.size()) {
                    close(to_child);
                    to_child = -1;
                }
                continue;
            }
            char buffer[65536];
            ssize_t r = read(fd, buffer, sizeof buffer);
            std::string& sink = fd == from_out ? t.out : t.err;
            if (r > 0) {
                sink.append(buffer, size_t(r));
            } else if (r == 0 || errno != EINTR) {
                close(fd);
                (fd == from_out ? from_out : from_err) = -1;
            }
        }
    }
    for (int fd : {to_child, from_out, from_err})
        if (fd >= 0) close(fd);
    int wait_status = 0;
    waitpid(pid, &wait_status, 0);
    if (WIFEXITED(wait_status)) t.status = WEXITSTATUS(wait_status);
    if (WIFSIGNALED(wait_status)) t.term_signal = WTERMSIG(wait_status);
    return t;
}

// The engine binary under test.
inline std::string morvane_binary() {
    const char* env = getenv("MORVANE");
    return env && *env ? env : MORVANE_BINARY;
}

inline Transcript run_morvane(const RunFolder& folder, const std::string& input,
                              const std::vector<std::string>& args = {},
                              const std::vector<std::string>& env = {}, int timeout_ms = 60000) {
    std::vector<std::string> argv{morvane_binary()};
    argv.insert(argv.end(), args.begin(), args.end());
    return run_program(argv, input, folder.str(), env, timeout_ms);
}

// The lines of the output without the "Process [r/n] on host : pid p" lines,
// which differ from run to run.
inline std::string without_process_lines(const std::string& out) {
    std::istringstream in(out);
    std::string result;
    for (std::string line; std::getline(in, line);)
        if (line.rfind("Process [", 0) != 0 || line.find(" : pid ") == std::string::npos)
            result += line + "\n";
    return result;
}

}  // namespace transcript
