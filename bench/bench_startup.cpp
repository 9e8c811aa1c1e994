// Start-up of the real ostrel binary against two floors, run in turn in one
// process so all see the same load: a bare Qt Widgets program with one empty
// window, and a program with the same tray, settings form and style sheet
// (startup_same_widgets.cpp) that does none of ostrel's own work.
// Each child runs with OSTREL_BENCH_EXIT_WHEN_IDLE=1: it prints "idle" once its
// window is on screen and the event loop is about to wait, then leaves.
//   time: fork to the "idle" line; memory: the child's peak resident set
//   (wait4's ru_maxrss; the child leaves right after going idle).
// All run without the GL driver stack (QT_XCB_GL_INTEGRATION=none), which
// ostrel sets for itself: a floor that loads Mesa pays a tenth of a second
// and 50 MB that ostrel never pays.
// A second benchmark counts the wake-ups of each program idling for a while.
// Both start trayer first when it is installed, so a tray is there.
// Needs DISPLAY (an X server); run it inside a D-Bus session with a Secret
// Service as the test command does, or ostrel's credential read fails fast.
#include <benchmark/benchmark.h>

#include <QByteArray>
#include <QDir>
#include <QTemporaryDir>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

struct Run
{
    bool ok = false;
    double seconds = 0;
    long max_rss_kb = 0;
};

// A private home and configuration folder, the same for every run.
const QTemporaryDir& _sandbox()
{
    static QTemporaryDir dir;
    static const bool made = QDir(dir.path()).mkpath(QStringLiteral("home/Documents")) &&
                             QDir(dir.path()).mkpath(QStringLiteral("appdata"));
    (void)made;
    return dir;
}

pid_t _spawn(const char* path, bool exit_when_idle, int stdout_fd, bool no_gl = false)
{
    const std::string home = _sandbox().filePath(QStringLiteral("home")).toStdString();
    const std::string appdata = _sandbox().filePath(QStringLiteral("appdata")).toStdString();
    const pid_t pid = fork();
    if (pid != 0)
        return pid;
    if (stdout_fd >= 0)
        dup2(stdout_fd, STDOUT_FILENO);
    setenv("HOME", home.c_str(), 1);
    setenv("APPDATA", appdata.c_str(), 1);
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    if (no_gl)
        setenv("QT_XCB_GL_INTEGRATION", "none", 1);
    if (exit_when_idle)
        setenv("OSTREL_BENCH_EXIT_WHEN_IDLE", "1", 1);
    else
        unsetenv("OSTREL_BENCH_EXIT_WHEN_IDLE");
    execl(path, path, static_cast<char*>(nullptr));
    _exit(127);
}

Run _start_once(const char* path, bool no_gl = false)
{
    Run run;
    int fds[2];
    if (pipe(fds) != 0)
        return run;
    const auto t0 = Clock::now();
    const pid_t pid = _spawn(path, true, fds[1], no_gl);
    close(fds[1]);
    std::string out;
    char buf[256];
    ssize_t n;
    while (out.find("idle\n") == std::string::npos && (n = read(fds[0], buf, sizeof buf)) > 0)
        out.append(buf, static_cast<size_t>(n));
    const auto t1 = Clock::now();
    close(fds[0]);
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) != pid)
        return run;
    run.ok = out.find("idle\n") != std::string::npos && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    run.seconds = std::chrono::duration<double>(t1 - t0).count();
    run.max_rss_kb = usage.ru_maxrss;
    return run;
}

long _context_switches(pid_t pid)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    long total = 0;
    while (std::getline(status, line))
        if (line.rfind("voluntary_ctxt_switches:", 0) == 0 ||
            line.rfind("nonvoluntary_ctxt_switches:", 0) == 0)
            total += std::strtol(line.c_str() + line.find(':') + 1, nullptr, 10);
    return total;
}

bool _have_display()
{
    const char* display = std::getenv("DISPLAY");
    return display && *display;
}

// A tray for the run when trayer is installed, as on a desktop: without one
// ostrel keeps offering its icon for a few minutes.
struct TrayForRun
{
    pid_t pid = -1;
    TrayForRun()
    {
        pid = fork();
        if (pid == 0) {
            const int devnull = ::open("/dev/null", O_WRONLY);
            dup2(devnull, STDOUT_FILENO);
            dup2(devnull, STDERR_FILENO);
            execlp("trayer", "trayer", "--edge", "top", "--align", "right", "--widthtype", "pixel", "--width",
                   "120", "--heighttype", "pixel", "--height", "32", static_cast<char*>(nullptr));
            _exit(127);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
    ~TrayForRun()
    {
        if (pid > 0) {
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
        }
    }
};

void BM_startup_vs_floors(benchmark::State& state)
{
    if (!_have_display()) {
        state.SkipWithError("DISPLAY is not set");
        return;
    }
    const TrayForRun tray;
    struct Subject
    {
        const char* path;
        double seconds = 0;
        double rss_kb = 0;
    };
    // All three without the GL driver stack, as ostrel runs.
    Subject subjects[] = {{OSTREL_BARE_QT_BIN}, {OSTREL_SAME_WIDGETS_BIN}, {OSTREL_BIN}};
    Subject& bare = subjects[0];
    Subject& same = subjects[1];
    Subject& ostrel = subjects[2];
    int n = 0;
    for (auto _ : state) {
        // A different one goes first in each round, so none always starts
        // right after another's exit.
        double ostrel_round = 0;
        for (int k = 0; k < 3; ++k) {
            Subject& s = subjects[(n + k) % 3];
            const Run run = _start_once(s.path, true);
            if (!run.ok) {
                state.SkipWithError("a child did not reach idle or did not exit with 0");
                return;
            }
            s.seconds += run.seconds;
            s.rss_kb += static_cast<double>(run.max_rss_kb);
            if (&s == &ostrel)
                ostrel_round = run.seconds;
        }
        state.SetIterationTime(ostrel_round);
        ++n;
    }
    state.counters["ostrel_ms"] = 1000 * ostrel.seconds / n;
    state.counters["same_widgets_ms"] = 1000 * same.seconds / n;
    state.counters["bare_ms"] = 1000 * bare.seconds / n;
    state.counters["time_ratio"] = ostrel.seconds / same.seconds;
    state.counters["time_ratio_vs_bare"] = ostrel.seconds / bare.seconds;
    state.counters["ostrel_rss_MB"] = ostrel.rss_kb / n / 1024;
    state.counters["same_widgets_rss_MB"] = same.rss_kb / n / 1024;
    state.counters["bare_rss_MB"] = bare.rss_kb / n / 1024;
    state.counters["rss_ratio"] = ostrel.rss_kb / same.rss_kb;
    state.counters["rss_ratio_vs_bare"] = ostrel.rss_kb / bare.rss_kb;
}
BENCHMARK(BM_startup_vs_floors)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

// Wake-ups per second while idle, after a settling time: the hotkey thread
// and the tray must add nothing that polls.
void BM_idle_wakeups(benchmark::State& state)
{
    if (!_have_display()) {
        state.SkipWithError("DISPLAY is not set");
        return;
    }
    const TrayForRun tray;
    const int settle_ms = 2000, window_ms = 5000;
    double ostrel_rate = 0, bare_rate = 0;
    for (auto _ : state) {
        for (const bool is_ostrel : {false, true}) {
            const int devnull = ::open("/dev/null", O_WRONLY);
            const pid_t pid = _spawn(is_ostrel ? OSTREL_BIN : OSTREL_BARE_QT_BIN, false, devnull);
            ::close(devnull);
            std::this_thread::sleep_for(std::chrono::milliseconds(settle_ms));
            // Every thread of the process counts.
            long before = 0, after = 0;
            const std::string task_dir = "/proc/" + std::to_string(pid) + "/task";
            const auto count_all = [&] {
                long sum = 0;
                for (const QString& tid :
                     QDir(QString::fromStdString(task_dir)).entryList(QDir::Dirs | QDir::NoDotAndDotDot))
                    sum += _context_switches(static_cast<pid_t>(tid.toInt()));
                return sum;
            };
            before = count_all();
            std::this_thread::sleep_for(std::chrono::milliseconds(window_ms));
            after = count_all();
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
            (is_ostrel ? ostrel_rate : bare_rate) = double(after - before) * 1000.0 / window_ms;
        }
    }
    state.counters["ostrel_wakeups_per_s"] = ostrel_rate;
    state.counters["bare_wakeups_per_s"] = bare_rate;
}
BENCHMARK(BM_idle_wakeups)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

BENCHMARK_MAIN();
