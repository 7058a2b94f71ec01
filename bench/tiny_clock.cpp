// Answers on tiny clocks: the engine binary plays both sides of short games
// (from the start and from a few sharp positions) while its clock shows 0 to
// 40 ms, and every move is timed from the "go" that asks for it to the
// "move" line that answers it. Under 50 ms on the clock the answer should
// come within half of it.
//
//   build/bench/tiny_clock [engine-binary] [games-per-clock]
//
// The engine runs in a temporary folder with the default start-up file.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

class Engine {
  public:
    Engine(const std::string& binary, const std::string& folder) {
        int in[2], out[2];
        if (pipe(in) || pipe(out)) std::exit(2);
        pid_ = fork();
        if (pid_ == 0) {
            dup2(in[0], 0);
            dup2(out[1], 1);
            for (int fd : {in[0], in[1], out[0], out[1]}) close(fd);
            if (chdir(folder.c_str()) != 0) _exit(126);
            execl(binary.c_str(), binary.c_str(), (char*)nullptr);
            _exit(127);
        }
        close(in[0]);
        close(out[1]);
        to_ = in[1];
        from_ = out[0];
    }
    ~Engine() {
        send("quit");
        close(to_);
        waitpid(pid_, nullptr, 0);
        close(from_);
    }

    void send(const std::string& line) {
        std::string text = line + "\n";
        if (write(to_, text.data(), text.size()) != ssize_t(text.size())) {
            std::fprintf(stderr, "tiny_clock: the engine stopped reading\n");
            std::exit(3);
        }
    }

    // The next output line, or "" when none comes within timeout_ms.
    std::string line(int timeout_ms) {
        const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
        for (;;) {
            size_t end = pending_.find('\n');
            if (end != std::string::npos) {
                std::string l = pending_.substr(0, end);
                pending_.erase(0, end + 1);
                return l;
            }
            int left = int(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count());
            if (left < 0) return "";
            pollfd p{from_, POLLIN, 0};
            if (poll(&p, 1, left) <= 0) continue;
            char buffer[4096];
            ssize_t n = read(from_, buffer, sizeof buffer);
            if (n <= 0) return "";
            pending_.append(buffer, size_t(n));
        }
    }

    // Sends a marker and returns the lines that came before its answer.
    std::vector<std::string> sync() {
        send("name sync");
        std::vector<std::string> lines;
        for (std::string l; (l = line(5000)) != "Hello sync!";) {
            if (l.empty()) {
                std::fprintf(stderr, "tiny_clock: the engine stopped answering\n");
                std::exit(4);
            }
            lines.push_back(l);
        }
        return lines;
    }

  private:
    pid_t pid_ = -1;
    int to_ = -1, from_ = -1;
    std::string pending_;
};

bool game_over(const std::string& l) {
    return l == "resign" || l.rfind("1-0", 0) == 0 || l.rfind("0-1", 0) == 0 ||
           l.rfind("1/2-1/2", 0) == 0;
}

const char* const starts[] = {
    nullptr,  // the standard position
    "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1",
    "r3k2r/Pppp1ppp/1b3nbN/nP6/BBP1P3/q4N2/Pp1P2PP/R2Q1RK1 w kq - 0 1",
    "2r3k1/p4p2/1p2p1p1/3pP2p/3P1P2/1P2K2P/P5P1/2R5 w - - 0 32",
    "r1bq1rk1/pp2bppp/2n1pn2/3p4/2PP4/2N1PN2/PP3PPP/R2QKB1R w KQ - 0 8",
};

// Times every answer of `games` games per start position with `centiseconds`
// on both clocks; at most `plies` moves a game.
std::vector<double> play(Engine& engine, int centiseconds, int games, int plies) {
    std::vector<double> ms;
    for (int g = 0; g < games; g++) {
        for (const char* fen : starts) {
            engine.send("new");
            if (fen) engine.send(std::string("setboard ") + fen);
            engine.sync();
            for (int ply = 0; ply < plies; ply++) {
                engine.send("time " + std::to_string(centiseconds));
                engine.send("otim " + std::to_string(centiseconds));
                engine.sync();
                auto t0 = Clock::now();
                engine.send("go");
                std::string l;
                do {
                    l = engine.line(2000);
                } while (!l.empty() && l.rfind("move ", 0) != 0 && !game_over(l));
                if (l.rfind("move ", 0) != 0) break;
                ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
                bool over = false;
                for (const std::string& after : engine.sync()) over |= game_over(after);
                if (over) break;
            }
        }
    }
    return ms;
}

}  // namespace

int main(int argc, char** argv) {
    std::string binary = std::filesystem::absolute(argc > 1 ? argv[1] : MORVANE_BINARY).string();
    int games = argc > 2 ? std::max(1, std::atoi(argv[2])) : 4;
    signal(SIGPIPE, SIG_IGN);

    std::string pattern = (std::filesystem::temp_directory_path() / "morvane-tiny-XXXXXX").string();
    if (!mkdtemp(pattern.data())) return 2;
    const std::filesystem::path folder = pattern;
    std::filesystem::copy_file(MORVANE_INI, folder / "morvane.ini");
    {
        Engine engine(binary, folder.string());
        engine.send("xboard");
        engine.send("protover 2");
        for (std::string l; (l = engine.line(10000)).rfind("feature done=1", 0) != 0;) {
            if (l.empty()) {
                std::fprintf(stderr, "tiny_clock: %s does not start\n", binary.c_str());
                return 4;
            }
        }
        std::printf("clock    answers   mean     p90      max      target   over target\n");
        for (int cs : {0, 1, 2, 3, 4}) {
            std::vector<double> ms = play(engine, cs, games, 40);
            if (ms.empty()) continue;
            std::sort(ms.begin(), ms.end());
            double mean = 0;
            for (double m : ms) mean += m;
            mean /= double(ms.size());
            double target = cs * 10 / 2.0;
            size_t over = size_t(std::count_if(ms.begin(), ms.end(), [&](double m) { return m > target; }));
            std::printf("%3d ms   %7zu   %5.2f    %5.2f    %5.2f    %5.1f    %zu\n", cs * 10, ms.size(),
                        mean, ms[ms.size() * 9 / 10], ms.back(), target, over);
        }
    }
    std::filesystem::remove_all(folder);
    return 0;
}
