// An interactive run of the engine binary, driven as a GUI drives it: send a
// line, wait for the line that answers it, send the next.
//
//   RunFolder run;
//   Session engine(run);
//   engine.send("new");
//   engine.send("e2e4");
//   std::string move = engine.expect_prefix("move ");
//   engine.send("quit");
//   EXPECT_EQ(engine.finish(), 0);
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "text_match.h"
#include "transcript_util.h"

namespace session {

using transcript::RunFolder;

class Session {
public:
    explicit Session(const RunFolder& folder, const std::vector<std::string>& args = {}) {
        std::vector<std::string> argv{transcript::morvane_binary()};
        argv.insert(argv.end(), args.begin(), args.end());
        const transcript::Child child = transcript::spawn(argv, folder.str());
        if (child.to_child < 0) return;  // no pipes
        pid_ = child.pid;
        to_child_ = child.to_child;
        from_out_ = child.from_out;
        from_err_ = child.from_err;
        transcript::set_nonblocking(from_out_);
        transcript::set_nonblocking(from_err_);
    }

    ~Session() {
        if (pid_ > 0 && !finished_) {
            kill(-pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        for (int fd : {to_child_, from_out_, from_err_})
            if (fd >= 0) close(fd);
    }
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    void send(const std::string& line) {
        std::string text = line + "\n";
        if (to_child_ < 0 || write(to_child_, text.data(), text.size()) != ssize_t(text.size()))
            ADD_FAILURE() << "could not send: " << line;
    }

    // Waits for the next output line that `match` accepts and returns it;
    // the lines before it are passed over (and kept in skipped()). Fails the
    // test and returns "" when none comes within the timeout.
    std::string expect(const std::function<bool(const std::string&)>& match,
                       const std::string& what, int timeout_ms = 30000) {
        skipped_.clear();
        int64_t deadline = transcript::now_ms() + timeout_ms;
        for (;;) {
            while (cursor_ < lines_.size()) {
                const std::string& line = lines_[cursor_++];
                if (match(line)) return line;
                skipped_.push_back(line);
            }
            int64_t left = deadline - transcript::now_ms();
            if (left <= 0 || !read_some(int(left))) {
                ADD_FAILURE() << "no line " << what << "; output so far:\n" << output();
                return "";
            }
        }
    }
    std::string expect_line(const std::string& exact, int timeout_ms = 30000) {
        return expect([&](const std::string& l) { return l == exact; }, "\"" + exact + "\"",
                      timeout_ms);
    }
    std::string expect_prefix(const std::string& prefix, int timeout_ms = 30000) {
        return expect([&](const std::string& l) { return l.rfind(prefix, 0) == 0; },
                      "starting with \"" + prefix + "\"", timeout_ms);
    }
    // A line matching a text_match pattern ("%d" an integer, "%*" any text).
    std::string expect_match(const std::string& pattern, int timeout_ms = 30000) {
        return expect([&](const std::string& l) { return text_match::matches(l, pattern.c_str()); },
                      "matching " + pattern, timeout_ms);
    }
    // The lines passed over by the last expect.
    const std::vector<std::string>& skipped() const { return skipped_; }

    // Reads for `ms` milliseconds and returns the complete lines that came.
    std::vector<std::string> lines_for(int ms) {
        int64_t deadline = transcript::now_ms() + ms;
        for (int64_t left; (left = deadline - transcript::now_ms()) > 0;)
            if (!read_some(int(left))) break;
        std::vector<std::string> result(lines_.begin() + long(cursor_), lines_.end());
        cursor_ = lines_.size();
        return result;
    }

    // Closes standard input and waits for the exit; returns the exit status,
    // or -1 when the engine had to be killed or died of a signal.
    int finish(int timeout_ms = 30000) {
        if (to_child_ >= 0) close(to_child_);
        to_child_ = -1;
        int64_t deadline = transcript::now_ms() + timeout_ms;
        while (from_out_ >= 0 || from_err_ >= 0) {
            int64_t left = deadline - transcript::now_ms();
            if (left <= 0) break;
            read_some(int(left));
        }
        int status = 0;
        for (;;) {
            pid_t done = waitpid(pid_, &status, WNOHANG);
            if (done == pid_) break;
            if (transcript::now_ms() > deadline) {
                ADD_FAILURE() << "the engine did not end; output:\n" << output();
                kill(-pid_, SIGKILL);
                waitpid(pid_, &status, 0);
                finished_ = true;
                return -1;
            }
            usleep(10000);
        }
        finished_ = true;
        EXPECT_EQ(err_.find("Sanitizer"), std::string::npos) << err_;
        EXPECT_EQ(err_.find("runtime error"), std::string::npos) << err_;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    std::string output() const {
        std::string text;
        for (const std::string& l : lines_) text += l + "\n";
        return text + partial_;
    }
    const std::string& errors() const { return err_; }

private:
    // Waits up to `ms` for output; false when nothing more can come.
    bool read_some(int ms) {
        if (from_out_ < 0 && from_err_ < 0) return false;
        pollfd fds[2];
        int n = 0;
        if (from_out_ >= 0) fds[n++] = {from_out_, POLLIN, 0};
        if (from_err_ >= 0) fds[n++] = {from_err_, POLLIN, 0};
        if (poll(fds, nfds_t(n), ms) <= 0) return true;
        for (int i = 0; i < n; i++) {
            if (!fds[i].revents) continue;
            char buffer[65536];
            ssize_t r = read(fds[i].fd, buffer, sizeof buffer);
            bool is_out = fds[i].fd == from_out_;
            if (r > 0) {
                if (!is_out) {
                    err_.append(buffer, size_t(r));
                    continue;
                }
                partial_.append(buffer, size_t(r));
                for (size_t end; (end = partial_.find('\n')) != std::string::npos;) {
                    lines_.push_back(partial_.substr(0, end));
                    partial_.erase(0, end + 1);
                }
            } else if (r == 0 || (errno != EAGAIN && errno != EINTR)) {
                close(fds[i].fd);
                (is_out ? from_out_ : from_err_) = -1;
            }
        }
        return true;
    }

    pid_t pid_ = -1;
    bool finished_ = false;
    int to_child_ = -1, from_out_ = -1, from_err_ = -1;
    std::vector<std::string> lines_;
    size_t cursor_ = 0;
    std::string partial_;
    std::string err_;
    std::vector<std::string> skipped_;
};

// The coordinate text of a move given in long algebraic text (Ng1-f3,
// e4xd5, e7-e8=Q, Ke1-g1).
inline std::string coordinate_text(const std::string& long_text) {
    std::string t = long_text;
    if (!t.empty() && isupper((unsigned char)t[0])) t.erase(0, 1);
    std::string result;
    for (char c : t)
        if (c != '-' && c != 'x' && c != '=') result += char(tolower((unsigned char)c));
    return result;
}

}  // namespace session
