// Plays a 1080p30 recording in the preview window on the X server and, in the same run, the same
// file in ffplay at the size the preview shows it. For each: frames shown and dropped, CPU time,
// peak and sampled resident memory; for the preview also how long typed keys wait for the main
// thread (real key presses through XTest into the title field, every 50 ms while it plays).
//
//   ov_bench_preview_playback [seconds=60] [size=1920x1080 | movie of 30 fps]
//
// Without a movie, one is made (and kept in the temporary folder for later runs): the tests'
// scene (ffmpeg's testsrc2 pattern with a tone) at that size, 30 fps, encoded as the recorder
// encodes it (H.264 veryfast without B-frames, a key frame a second, 10.1 bits a pixel a second;
// AAC 64 kbit/s).
#include "BenchSupport.h"

#include "library/PreviewViewController.h"
#include "platform/media/Player.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTimer>
#include <QUrl>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <sstream>
#include <thread>

#include <fcntl.h>
#include <signal.h>

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// Presses and releases the letter keys in turn ("a" to "z") through XTest every `period` until
// `stopping`, calling `sending` with the letter just before each press; false without XTest. (Defined last: Xlib's macros clash with Qt's names.)
bool pressKeys(const std::atomic<bool>& stopping, std::chrono::milliseconds period,
               const std::function<void(char)>& sending);

// The resident size of a process now, in MiB (`field` "VmRSS", or "VmHWM" for its peak).
double residentMiB(pid_t pid, const char* field = "VmRSS") {
    // Zero stands for the calling process. The matching line reads like "VmRSS:   204800 kB", so
    // the text after the name and its colon is parsed, and 204800 / 1024 gives 200 MiB.
    std::ifstream status(pid == 0 ? std::string("/proc/self/status") : "/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind(field, 0) == 0) return std::atof(line.c_str() + std::strlen(field) + 1) / 1024.0;
    }
    // No such line, as when the process has already exited; the sampler takes 0 to mean there is
    // nothing to record.
    return 0;
}

// Resident memory sampled once a second on a thread of its own.
class MemorySampler {
public:
    // The thread starts inside the constructor and samples until stop() is called or the object is
    // destroyed.
    explicit MemorySampler(pid_t pid) : pid_(pid), thread_([this] { run(); }) {}
    ~MemorySampler() { stop(); }
    // May be called more than once: the join is skipped when the thread has already been joined,
    // so the destructor can follow an explicit stop().
    void stop() {
        stopping_ = true;
        if (thread_.joinable()) thread_.join();
    }
    // Returns a copy taken under the lock, so it may be called while the thread is still adding
    // samples.
    std::vector<double> samples() {
        std::lock_guard lock(mutex_);
        return samples_;
    }

private:
    void run() {
        while (!stopping_) {
            const double rss = residentMiB(pid_);
            {
                std::lock_guard lock(mutex_);
                if (rss > 0) samples_.push_back(rss);
            }
            // The second between samples is slept in 20 steps of 50 ms, so stop() waits for about
            // one step rather than a whole second.
            for (int i = 0; i < 20 && !stopping_; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }
    pid_t pid_;
    std::atomic<bool> stopping_{false};
    std::mutex mutex_;
    std::vector<double> samples_;
    // Declared last so that the flag, the mutex and the vector are constructed before the thread
    // that uses them starts.
    std::thread thread_;
};

// The least-squares slope of the later half of the samples (one a second), in MiB a minute.
double laterSlope(const std::vector<double>& samples) {
    // The earlier half is left out so that memory taken while playback starts up does not count as
    // growth.
    const std::size_t from = samples.size() / 2;
    const std::size_t n = samples.size() - from;
    // With fewer than three points no slope is worth giving, so short runs report 0; five samples
    // are the fewest that pass (from = 2, n = 3).
    if (n < 3) return 0;
    double sx = 0, sy = 0, sxx = 0, sxy = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const double x = static_cast<double>(i), y = samples[from + i];
        sx += x;
        sy += y;
        sxx += x * x;
        sxy += x * y;
    }
    const double dn = static_cast<double>(n);
    // x counts samples, which are a second apart, so the factor 60 turns MiB a second into MiB a
    // minute. For 100, 101, 102 the sums are sx = 3, sy = 303, sxx = 5, sxy = 305, and (915 - 909)
    // / (15 - 9) = 1, which gives 60 MiB a minute.
    return (dn * sxy - sx * sy) / (dn * sxx - sx * sx) * 60.0;
}

// What one player's run yields. A frame count of -1 means unknown, which print() tells apart from
// zero; ffplay's run leaves framesDecoded and latenciesMs at their defaults.
struct Result {
    double seconds = 0;
    double cpuSeconds = 0;
    long long framesShown = -1;
    long long framesDecoded = -1;
    double peakMiB = 0;
    std::vector<double> rss;
    std::vector<double> latenciesMs;
};

// Presses and releases a key through XTest every `period`, noting when each press was sent.
class KeyPresser {
public:
    explicit KeyPresser(std::chrono::milliseconds period) : thread_([this, period] { run(period); }) {}
    ~KeyPresser() { stop(); }
    void stop() {
        stopping_ = true;
        if (thread_.joinable()) thread_.join();
    }
    // Starts out true and takes its final value when pressKeys() returns, so it is read after
    // stop() has joined the thread.
    bool available() const { return available_; }
    // The send time of the oldest press of `letter` not yet matched; presses sent before it and
    // never received are forgotten.
    std::optional<Clock::time_point> takeSent(char letter) {
        std::lock_guard lock(mutex_);
        const auto found =
            std::find_if(sent_.begin(), sent_.end(), [letter](const auto& s) { return s.first == letter; });
        if (found == sent_.end()) return std::nullopt;
        const auto t = found->second;
        // Removes the match together with what precedes it. If a, b and c were sent and c arrives
        // first, a and b go too, so a lost press cannot be matched to a later press of the same
        // letter, 26 presses on.
        sent_.erase(sent_.begin(), found + 1);
        return t;
    }

private:
    void run(std::chrono::milliseconds period) {
        // The callback runs on the presser's thread while takeSent() is called from the event
        // filter on the main thread, hence the lock around sent_.
        available_ = pressKeys(stopping_, period, [this](char letter) {
            std::lock_guard lock(mutex_);
            sent_.emplace_back(letter, Clock::now());
        });
    }
    std::atomic<bool> stopping_{false};
    std::atomic<bool> available_{true};
    std::mutex mutex_;
    std::vector<std::pair<char, Clock::time_point>> sent_;
    std::thread thread_;
};

// Measures the wait of each key press the title field receives.
class KeyLatency final : public QObject {
public:
    // Keeps a reference to the presser, which must therefore outlive this object; playInPreview()
    // declares the presser first for that reason.
    KeyLatency(QLineEdit* field, KeyPresser& presser) : field_(field), presser_(presser) {
        field->installEventFilter(this);
    }
    std::vector<double> latenciesMs;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        // The filter sees the event before the field does, so the wait measured ends when the main
        // thread gets to the key, not when the text has changed. Repeats made by a held key are
        // passed over, as the presser sent no press for them.
        if (event->type() == QEvent::KeyPress && !static_cast<QKeyEvent*>(event)->isAutoRepeat()) {
            const QString text = static_cast<QKeyEvent*>(event)->text();
            // Keys that give no single character, such as modifiers, become '\0', which is never
            // among the letters sent and so finds no match.
            const char letter = text.size() == 1 ? text[0].toLatin1() : '\0';
            if (const auto sent = presser_.takeSent(letter)) {
                latenciesMs.push_back(std::chrono::duration<double, std::milli>(Clock::now() - *sent).count());
            }
            // Keeps the field's text short over a long run, so that handling a key costs about the
            // same at the end as at the start.
            if (field_->text().size() > 40) field_->clear();
        }
        // Lets the event go on to the field, which handles the key as it would in normal use.
        return false;
    }

private:
    QLineEdit* field_;
    KeyPresser& presser_;
};

// Plays the movie to its end in a real preview window and measures this whole process meanwhile.
// The size of the player's view goes out through shownAt, for ffplay to be run at the same size.
Result playInPreview(const fs::path& movie, double seconds, QSize& shownAt) {
    Result result;
    auto* window =
        new ov::PreviewWindow({QUrl::fromLocalFile(QString::fromStdString(movie.string())).toString().toStdString(), 0,
                               false, false, std::nullopt},
                              ov::PreviewViewController::Actions{});
    window->show();
    window->activateWindow();
    ov::PreviewViewController* page = window->page();
    ov::platform::Player* player = page->player();
    shownAt = player->view()->size();
    QElapsedTimer waited;
    // One clock serves both waits below: up to 20 s for the player to become ready, then until 25
    // s from the same start for the focus, which leaves the focus at least about 5 s.
    waited.start();
    while (!player->isReadyToPlay() && waited.elapsed() < 20000) QCoreApplication::processEvents();
    page->titleField()->setFocus();
    // XTest keys go to whatever holds the X input focus. Activation is asked of the window manager
    // and may come late, so the request is repeated until the title field has the focus.
    while (QApplication::focusWidget() != page->titleField() && waited.elapsed() < 25000) {
        window->activateWindow();
        page->titleField()->setFocus();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }

    bool ended = false;
    QObject::connect(player, &ov::platform::Player::didPlayToEnd, [&] { ended = true; });
    MemorySampler memory(0);
    KeyPresser presser(std::chrono::milliseconds(50));
    KeyLatency latency(page->titleField(), presser);
    // Taken after loading and focusing, so the CPU time covers playback. It counts the process as
    // a whole, including the sampler and presser threads.
    const double cpuBefore = ov::bench::cpuSeconds(RUSAGE_SELF);
    const auto start = Clock::now();
    page->playButtonClicked();
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        // Playback that never signals its end is given up 30 s after the expected length: with
        // seconds = 60, the loop quits after 90 s.
        if (ended || Clock::now() - start > std::chrono::duration<double>(seconds + 30)) loop.quit();
    });
    poll.start(100);
    loop.exec();
    result.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    result.cpuSeconds = ov::bench::cpuSeconds(RUSAGE_SELF) - cpuBefore;
    // Both threads are joined before their results are read.
    presser.stop();
    memory.stop();
    result.rss = memory.samples();
    // The kernel's high-water mark covers the process since it started, loading included, and so
    // can exceed the highest sample.
    result.peakMiB = residentMiB(0, "VmHWM");
    // Read before the window is deleted, as the player was obtained from the window's page.
    const auto statistics = player->statistics();
    result.framesShown = static_cast<long long>(statistics.framesShown);
    result.framesDecoded = static_cast<long long>(statistics.framesDecoded);
    result.latenciesMs = latency.latenciesMs;
    if (!presser.available()) std::puts("note: no XTest, input latency not measured");
    delete window;
    return result;
}

// Runs ffplay as a child process and takes its figures from the kernel and from its log. If it
// cannot be started, the result keeps its defaults, with -1 for the frames shown.
Result playInFfplay(const fs::path& movie, double seconds, QSize size, long long expectedFrames) {
    Result result;
    const fs::path log = fs::temp_directory_path() / ("ov-bench-ffplay-" + std::to_string(getpid()) + ".log");
    std::vector<std::string> words = {"ffplay",      "-hide_banner",
                                      "-loglevel",   "error",
                                      "-stats",      "-autoexit",
                                      "-x",          std::to_string(size.width()),
                                      "-y",          std::to_string(size.height()),
                                      "-t",          std::to_string(seconds),
                                      movie.string()};
    // The pointers refer to the strings in words, which must stay unchanged until the spawn; the
    // list ends with a null pointer, as exec requires.
    std::vector<char*> argv;
    for (auto& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Standard error goes to the log, where the dropped frames are looked up later; standard input
    // is /dev/null, so ffplay does not read from the terminal.
    posix_spawn_file_actions_addopen(&actions, 2, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    pid_t pid = 0;
    const auto start = Clock::now();
    const int spawned = posix_spawnp(&pid, "ffplay", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        std::puts("ffplay not found");
        return result;
    }
    MemorySampler memory(pid);
    int status = 0;
    rusage usage{};
    // wait4() reports the usage of this one child, where getrusage(RUSAGE_CHILDREN) would add up
    // the children waited for so far.
    wait4(pid, &status, 0, &usage);
    memory.stop();
    result.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    result.cpuSeconds = ov::bench::seconds(usage.ru_utime) + ov::bench::seconds(usage.ru_stime);
    result.peakMiB = static_cast<double>(usage.ru_maxrss) / 1024.0;
    result.rss = memory.samples();
    // Its status line counts the frames it dropped for lateness ("fd=").
    std::ifstream in(log);
    std::stringstream text;
    text << in.rdbuf();
    const std::string all = text.str();
    // The status line is written over and over, so the last "fd=" holds the final count. With 1800
    // frames expected and "fd=  12", 1788 were shown; without a match the count stays -1.
    const auto at = all.rfind("fd=");
    if (at != std::string::npos) result.framesShown = expectedFrames - std::atoll(all.c_str() + at + 3);
    fs::remove(log);
    return result;
}

// Takes its values by copy, as sorting must not disturb the caller's order. The index is p times
// the count, rounded down and held to the last element: for four values and p = 0.5 it is 2, the
// third smallest.
double percentile(std::vector<double> values, double p) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, static_cast<std::size_t>(p * static_cast<double>(values.size())))];
}

void print(const char* name, const Result& r, long long expected) {
    // An unknown count of -1 gives a share of 0 here and is printed as -1 dropped below.
    const double shownShare = expected > 0 && r.framesShown >= 0 ? 100.0 * r.framesShown / expected : 0;
    std::printf("%-8s frames shown %lld of %lld (%.1f %%), dropped %lld", name, r.framesShown, expected, shownShare,
                r.framesShown >= 0 ? expected - r.framesShown : -1);
    if (r.framesDecoded >= 0) std::printf(" (decoded %lld)", r.framesDecoded);
    std::printf("\n%-8s wall %.1f s, CPU %.1f s (%.2f cores)\n", "", r.seconds, r.cpuSeconds,
                r.seconds > 0 ? r.cpuSeconds / r.seconds : 0);
    const double first = r.rss.empty() ? 0 : r.rss.front();
    const double high = r.rss.empty() ? 0 : *std::max_element(r.rss.begin(), r.rss.end());
    std::printf("%-8s peak RSS %.0f MiB; sampled %.0f -> %.0f MiB (highest %.0f), later half %+.1f MiB/min\n", "",
                r.peakMiB, first, r.rss.empty() ? 0 : r.rss.back(), high, laterSlope(r.rss));
    if (!r.latenciesMs.empty()) {
        std::printf("%-8s key presses handled after: median %.1f ms, 99th %.1f ms, longest %.1f ms (%zu keys)\n", "",
                    percentile(r.latenciesMs, 0.5), percentile(r.latenciesMs, 0.99),
                    *std::max_element(r.latenciesMs.begin(), r.latenciesMs.end()), r.latenciesMs.size());
    }
}

// Returns the path of the test movie, or an empty path when ffmpeg fails, which main() checks.
// Size and length are part of the name, so runs with other arguments do not pick up the wrong
// file.
fs::path makeScene(int seconds, int width, int height) {
    const std::string size = std::to_string(width) + "x" + std::to_string(height);
    const fs::path movie =
        fs::temp_directory_path() / ("ov-bench-preview-scene-" + size + "-30fps-" + std::to_string(seconds) + "s.mp4");
    if (fs::exists(movie) && fs::file_size(movie) > 0) return movie;
    // Encoding goes to a second name and is renamed when complete, so an interrupted run leaves no
    // half-written movie to be reused. The name still ends in .mp4, from which ffmpeg chooses the
    // container.
    const fs::path partial = movie.string() + ".part.mp4";
    const std::string command = "ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=" + size +
                                ":rate=30 -f lavfi -i "
                                "sine=frequency=440:sample_rate=48000 -t " +
                                std::to_string(seconds) +
                                " -map 1:a -map 0:v -c:a aac -b:a 64000 -ac 1 -ar 44100 -c:v libx264 -preset "
                                "veryfast -bf 0 -g 30 -b:v " +
                                std::to_string(std::llround(width * height * 10.1)) + " -pix_fmt yuv420p '" +
                                partial.string() + "'";
    if (std::system(command.c_str()) != 0) return {};
    fs::rename(partial, movie);
    return movie;
}

} // namespace

int main(int argc, char** argv) {
    if (ov::bench::skippedWithoutDisplay()) return 0;
    // Anything below 5, including text that atoi() reads as 0, becomes 5 seconds.
    const int seconds = argc > 1 ? std::max(5, std::atoi(argv[1])) : 60;
    int width = 1920, height = 1080;
    // "1280x720" fills both numbers and counts as a size; an argument that does not yield two
    // numbers is taken as the path of a movie.
    const bool sized = argc > 2 && std::sscanf(argv[2], "%dx%d", &width, &height) == 2;
    const fs::path movie = argc > 2 && !sized ? fs::path(argv[2]) : makeScene(seconds, width, height);
    if (movie.empty() || !fs::exists(movie)) {
        std::puts("no movie to play (ffmpeg could not make one)");
        return 1;
    }
    // A private home, and a back end that refuses at once: the page asks it for the preview.
    const fs::path home = fs::temp_directory_path() / ("ov-bench-preview-home-" + std::to_string(getpid()));
    fs::create_directories(home);
    // The environment is set before QApplication is constructed, since Qt reads the platform name
    // and such settings from it at startup.
    setenv("HOME", home.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (home / ".config").c_str(), 1);
    setenv("XDG_DATA_HOME", (home / ".local/share").c_str(), 1);
    setenv("XDG_CACHE_HOME", (home / ".cache").c_str(), 1);
    setenv("OV_BACKEND_URL", "http://127.0.0.1:9/", 1);
    // A platform chosen by the caller is kept.
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "xcb", 1);
    QApplication app(argc, argv);

    const long long expected = std::llround(seconds * 30.0);
    QSize shownAt;
    const Result mine = playInPreview(movie, seconds, shownAt);
    // Runs after the preview has finished, both because it needs shownAt and so that the two
    // players do not compete for the CPU.
    const Result peer = playInFfplay(movie, seconds, shownAt, expected);
    fs::remove_all(home);

    std::printf("%s: %d s at 30 fps, shown at %dx%d; load average %.1f\n", movie.filename().c_str(), seconds,
                shownAt.width(), shownAt.height(), ov::bench::loadAverage());
    print("preview", mine, expected);
    print("ffplay", peer, expected);
    std::printf("ratio preview/ffplay: CPU %.2f, peak RSS %.2f\n",
                peer.cpuSeconds > 0 ? mine.cpuSeconds / peer.cpuSeconds : 0.0,
                peer.peakMiB > 0 ? mine.peakMiB / peer.peakMiB : 0.0);
    return 0;
}

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace {

bool pressKeys(const std::atomic<bool>& stopping, std::chrono::milliseconds period,
               const std::function<void(char)>& sending) {
    // A connection of its own, so this thread does not share the one Qt uses on the main thread.
    Display* display = XOpenDisplay(nullptr);
    int event = 0, error = 0, major = 0, minor = 0;
    if (!display || !XTestQueryExtension(display, &event, &error, &major, &minor)) {
        if (display) XCloseDisplay(display);
        return false;
    }
    auto next = Clock::now();
    for (int i = 0; !stopping; ++i) {
        // The times are fixed steps from the start, so the work done for each key does not add up
        // to a drift; after a delay, sleep_until() returns at once until the schedule is met
        // again.
        next += period;
        const int letter = i % 26;
        // The keysyms of a to z are consecutive; for i = 27, letter is 1 and the key is b.
        const KeyCode key = XKeysymToKeycode(display, static_cast<KeySym>(XK_a + letter));
        // The send time must be noted before the event goes out, or the main thread could receive
        // the key before there is an entry to match.
        sending(static_cast<char>('a' + letter));
        XTestFakeKeyEvent(display, key, True, CurrentTime);
        XTestFakeKeyEvent(display, key, False, CurrentTime);
        // Xlib buffers requests; without the flush the key would wait in this process and the
        // delay would be counted as latency.
        XFlush(display);
        std::this_thread::sleep_until(next);
    }
    XCloseDisplay(display);
    return true;
}

} // namespace
