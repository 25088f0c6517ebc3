#include "platform/media/CaptureSession.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <xcb/xcb.h>

#include <unistd.h>

extern "C" {
#include <libavutil/frame.h>
}

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <mutex>
#include <numeric>
#include <random>
#include <thread>
#include <utility>
#include <vector>

namespace ov::platform {
namespace {

// Collects what one session delivers, on its delivery queue.
struct Collector {
    std::shared_ptr<SerialQueue> queue = std::make_shared<SerialQueue>("test capture delivery");
    std::mutex mutex;
    std::vector<SampleBufferRef> video;
    std::vector<SampleBufferRef> audio;
    std::vector<std::vector<float>> powers;
    std::vector<int> videoConnections;
    std::vector<int> audioConnections;

    std::shared_ptr<CaptureDataOutput> output(MediaType type) {
        auto out = std::make_shared<CaptureDataOutput>();
        out->mediaType = type;
        out->queue = queue;
        out->handler = [this](const SampleBufferRef& b, const CaptureConnection& c) {
            EXPECT_TRUE(queue->isCurrent());
            std::lock_guard lock(mutex);
            if (b->mediaType() == MediaType::video) {
                video.push_back(b);
                videoConnections.push_back(c.id);
            } else {
                audio.push_back(b);
                audioConnections.push_back(c.id);
                powers.push_back(c.averagePowerLevels);
            }
        };
        return out;
    }
    void drain() {
        queue->sync([] {});
    }
    // Deliveries still queued when the session has gone run before the collector goes.
    ~Collector() { drain(); }
    double audioSeconds() {
        std::lock_guard lock(mutex);
        double total = 0;
        for (const auto& b : audio) {
            total += b->duration().seconds();
        }
        return total;
    }
};

void expectStrictlyIncreasing(const std::vector<SampleBufferRef>& buffers) {
    for (std::size_t i = 1; i < buffers.size(); ++i) {
        ASSERT_LT(buffers[i - 1]->presentationTimeStamp(), buffers[i]->presentationTimeStamp()) << "buffer " << i;
    }
}

// Keeps the last failure a running session reports, from whichever thread it comes.
struct ReportedError {
    std::mutex mutex;
    std::string message;
    void watch(CaptureSession& session) {
        session.setRuntimeErrorHandler([this](const std::string& m) {
            std::lock_guard lock(mutex);
            message = m;
        });
    }
    std::string text() {
        std::lock_guard lock(mutex);
        return message;
    }
};

bool hasDisplay() { return test::hasXServer(); }

TEST(CaptureSession, TenSecondsOfFullScreenAndOfARectangle) {
    if (!hasDisplay()) {
        GTEST_SKIP() << "needs an X server (DISPLAY); ./test.sh starts Xvfb";
    }
    struct Case {
        CaptureRect crop;
        int width, height;
        Collector collect; // outlives the session, so no delivery reaches it destroyed
        CaptureSession session;
    };
    Case cases[] = {{{}, 1920, 1080, {}, {}}, {{100, 50, 640, 480}, 640, 480, {}, {}}};
    // Both run at once, as a screen and a camera-sized area would.
    for (Case& c : cases) {
        c.session.beginConfiguration();
        ASSERT_TRUE(c.session.addInput(CaptureInput::screen("", {0, 0, 1920, 1080}, c.crop, 30)));
        ASSERT_TRUE(c.session.addOutput(c.collect.output(MediaType::video)));
        c.session.commitConfiguration();
        ASSERT_TRUE(c.session.startRunning()) << c.session.lastError();
        EXPECT_TRUE(c.session.isRunning());
    }
    std::this_thread::sleep_for(std::chrono::seconds(10));
    for (Case& c : cases) {
        c.session.stopRunning();
        EXPECT_FALSE(c.session.isRunning());
        c.collect.drain();

        std::lock_guard lock(c.collect.mutex);
        const auto dropped = c.session.droppedVideoFrames();
        std::cout << c.width << "x" << c.height << ": " << c.collect.video.size() << " frames, " << dropped
                  << " dropped\n";
        ASSERT_GT(c.collect.video.size(), 90u) << "dropped " << dropped;
        EXPECT_EQ(static_cast<std::int64_t>(c.collect.video.size()), c.session.deliveredVideoFrames());
        // 300 ticks in 10 s: a frame read is either delivered or counted as dropped, and never
        // more frames than ticks. A grab that stalls reads far fewer than a third of them; one on
        // a small machine under a sanitizer reads fewer than all (speed is the benchmarks' part).
        EXPECT_LE(static_cast<double>(c.collect.video.size() + dropped), 315.0);
        EXPECT_GE(static_cast<double>(c.collect.video.size() + dropped), 100.0);
        expectStrictlyIncreasing(c.collect.video);
        const auto fmt = c.collect.video.front()->formatDescription();
        EXPECT_EQ(fmt.width, c.width);
        EXPECT_EQ(fmt.height, c.height);
        EXPECT_NEAR(c.collect.video.front()->duration().seconds(), 1.0 / 30, 1e-6);
        EXPECT_EQ(c.collect.videoConnections.front(), c.session.connection(MediaType::video)->id);
    }
}

// Copying the whole screen takes the grabber milliseconds; a picture is the screen as it was when
// the copy began and is stamped then. A window on the screen changes its grey now and then (each
// change a grey of its own, the time taken once the X server has drawn it): a picture stamped
// after a change shows that grey or the next one, never one from before. Pictures used to be
// stamped when the copy came back, so one taken just before a change could carry a time after
// it, and the picture ran late against the sound by the copy's length.
TEST(CaptureSession, APictureIsStampedWhenTheScreenWasTaken) {
    if (!hasDisplay()) {
        GTEST_SKIP() << "needs an X server (DISPLAY); ./test.sh starts Xvfb";
    }
    xcb_connection_t* x = xcb_connect(nullptr, nullptr);
    ASSERT_FALSE(xcb_connection_has_error(x));
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(x)).data;
    const int width = screen->width_in_pixels & ~1, height = screen->height_in_pixels & ~1;
    const xcb_window_t window = xcb_generate_id(x);
    const std::uint32_t values[] = {0, 1}; // background, override-redirect
    xcb_create_window(x, XCB_COPY_FROM_PARENT, window, screen->root, static_cast<std::int16_t>(width - 120), 0, 120,
                      120, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT,
                      XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
    xcb_map_window(x, window);
    const auto show = [&](int grey) {
        const std::uint32_t colour[] = {static_cast<std::uint32_t>(grey) * 0x010101};
        xcb_change_window_attributes(x, window, XCB_CW_BACK_PIXEL, colour);
        xcb_clear_area(x, 0, window, 0, 0, 0, 0);
        std::free(xcb_get_input_focus_reply(x, xcb_get_input_focus(x), nullptr)); // drawn once it answers
    };
    show(0);

    Collector collect;
    CaptureSession session;
    ASSERT_TRUE(session.addInput(CaptureInput::screen("", {0, 0, width, height}, {}, 30)));
    ASSERT_TRUE(session.addOutput(collect.output(MediaType::video)));
    ASSERT_TRUE(session.startRunning()) << session.lastError();
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    std::vector<std::pair<std::int64_t, int>> changes; // when each grey was on the screen
    std::mt19937 random(11);
    std::uniform_int_distribution<int> pause(40, 110);
    for (int i = 1; i <= 40; ++i) {
        show(i * 6);
        changes.emplace_back(CaptureSession::hostTimeNanoseconds(), i * 6);
        std::this_thread::sleep_for(std::chrono::milliseconds(pause(random)));
    }
    session.stopRunning();
    collect.drain();
    xcb_disconnect(x);

    std::lock_guard lock(collect.mutex);
    ASSERT_GT(collect.video.size(), 60u);
    int checked = 0;
    for (const auto& picture : collect.video) {
        const std::int64_t stamp = picture->presentationTimeStamp().convertScale(1'000'000'000).value;
        const AVFrame* f = picture->frame();
        const int grey = f->data[0][60 * f->linesize[0] + (width - 60) * 4 + 1]; // BGR0, green
        std::size_t last = changes.size();
        for (std::size_t k = 0; k < changes.size() && changes[k].first <= stamp; ++k) last = k;
        if (last == changes.size()) continue; // before the first change
        ++checked;
        const int shown = changes[last].second;
        const int next = last + 1 < changes.size() ? changes[last + 1].second : shown;
        EXPECT_TRUE(grey == shown || grey == next) << "a picture stamped " << (stamp - changes[last].first) / 1e6
                                                   << " ms after the grey " << shown << " came shows " << grey;
    }
    EXPECT_GT(checked, 60);
}

TEST(CaptureSession, LateVideoFramesAreDiscardedAndCounted) {
    Collector collect; // outlives the session, so no delivery reaches it destroyed
    CaptureSession session;
    auto output = collect.output(MediaType::video);
    auto store = output->handler;
    output->handler = [store](const SampleBufferRef& b, const CaptureConnection& c) {
        store(b, c);
        std::this_thread::sleep_for(std::chrono::milliseconds(100)); // a consumer slower than the source
    };
    session.addInput(*CaptureInput::device(CaptureDevice::testPicture(160, 120, 30)));
    session.addOutput(output);
    ASSERT_TRUE(session.startRunning()) << session.lastError();
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    session.stopRunning();
    collect.drain();
    std::lock_guard lock(collect.mutex);
    EXPECT_LT(collect.video.size(), 15u);
    EXPECT_GT(session.droppedVideoFrames(), 10);
    EXPECT_NEAR(static_cast<double>(collect.video.size() + session.droppedVideoFrames()), 30.0, 5.0);
    expectStrictlyIncreasing(collect.video);
}

// With a budget of captured pictures, a frame that comes while the ones before are on their way
// waits with them: a handler that holds up its first frame (as a recording's set-up does) loses
// none. Pictures kept further on count until they are let go; once the budget is full, frames are
// discarded and counted.
TEST(CaptureSession, HeldFramesQueueWithinTheirBudget) {
    for (const bool keep : {false, true}) {
        SCOPED_TRACE(keep ? "every picture kept" : "pictures let go");
        Collector collect;
        CaptureSession session;
        auto output = collect.output(MediaType::video);
        output->videoBytesHeldLimit = std::int64_t{1} << 40; // capped at maxVideoFramesHeld pictures
        auto store = output->handler;
        auto first = std::make_shared<bool>(true);
        output->handler = [store, keep, first](const SampleBufferRef& b, const CaptureConnection& c) {
            if (std::exchange(*first, false)) {
                std::this_thread::sleep_for(std::chrono::milliseconds(200)); // twelve frames come meanwhile
            }
            if (keep) {
                store(b, c);
            }
        };
        session.addInput(*CaptureInput::device(CaptureDevice::testPicture(160, 120, 60)));
        session.addOutput(output);
        ASSERT_TRUE(session.startRunning()) << session.lastError();
        std::this_thread::sleep_for(std::chrono::milliseconds(1000));
        session.stopRunning();
        collect.drain();
        const int budget = CaptureDataOutput::maxVideoFramesHeld;
        if (keep) {
            EXPECT_EQ(session.deliveredVideoFrames(), budget);
            EXPECT_GT(session.droppedVideoFrames(), 10);
            EXPECT_EQ(output->mostVideoFramesHeld.load(), budget);
            std::lock_guard lock(collect.mutex);
            collect.video.clear();
        } else {
            EXPECT_EQ(session.droppedVideoFrames(), 0);
            EXPECT_GT(session.deliveredVideoFrames(), 40);
            EXPECT_GE(output->mostVideoFramesHeld.load(), 8);
            EXPECT_LT(output->mostVideoFramesHeld.load(), budget);
        }
        EXPECT_EQ(output->videoFramesHeld->load(), 0) << "every picture let go is counted out";
    }
}

TEST(CaptureSession, CropIsClippedToTheDisplayAndKeptEven) {
    auto input = CaptureInput::screen(":0", {1920, 0, 1280, 1024}, {1001, 11, 501, 2001});
    EXPECT_EQ(input->grabRect(), (CaptureRect{2921, 11, 278, 1012}));
    EXPECT_EQ(CaptureInput::screen(":0", {0, 0, 800, 600})->grabRect(), (CaptureRect{0, 0, 800, 600}));
}

TEST(CaptureSession, TestSourcesShareOneClockAndReportChannelPower) {
    Collector collect; // outlives the session, so no delivery reaches it destroyed
    CaptureSession session;
    const auto video = CaptureInput::device(CaptureDevice::testPicture(320, 240, 30));
    const auto audio = CaptureInput::device(CaptureDevice::testTone(1000, 48000, 2));
    ASSERT_TRUE(video && audio);
    session.beginConfiguration();
    ASSERT_TRUE(session.addInput(*video));
    ASSERT_TRUE(session.addInput(*audio));
    EXPECT_FALSE(session.canAddInput(**CaptureInput::device(CaptureDevice::testTone(500, 48000, 1))));
    ASSERT_TRUE(session.addOutput(collect.output(MediaType::video)));
    ASSERT_TRUE(session.addOutput(collect.output(MediaType::audio)));
    session.commitConfiguration();
    const auto before = CaptureSession::hostTimeNanoseconds();
    ASSERT_TRUE(session.startRunning()) << session.lastError();
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    session.stopRunning();
    const auto after = CaptureSession::hostTimeNanoseconds();
    collect.drain();

    std::lock_guard lock(collect.mutex);
    ASSERT_GT(collect.video.size(), 10u);
    ASSERT_GT(collect.audio.size(), 10u);
    // Paced to real time, not as fast as the generator runs.
    EXPECT_LT(collect.video.size(), 30u);
    expectStrictlyIncreasing(collect.video);
    expectStrictlyIncreasing(collect.audio);
    const MediaTime lo(before - 100'000'000, 1'000'000'000);
    const MediaTime hi(after, 1'000'000'000);
    for (const auto& b : {collect.video.front(), collect.video.back(), collect.audio.front(), collect.audio.back()}) {
        EXPECT_GE(b->presentationTimeStamp(), lo);
        EXPECT_LE(b->presentationTimeStamp(), hi);
    }
    // Audio buffers follow on sample by sample, in the sample rate's timescale.
    const auto& a0 = collect.audio[0];
    const auto& a1 = collect.audio[1];
    EXPECT_EQ(a0->presentationTimeStamp().timescale, 48000);
    EXPECT_EQ(a0->presentationTimeStamp() + a0->duration(), a1->presentationTimeStamp());
    const auto fmt = a0->formatDescription();
    EXPECT_EQ(fmt.sampleRate, 48000);
    EXPECT_EQ(fmt.channels, 2);
    EXPECT_EQ(a0->frame()->nb_samples, a0->numSamples());
    // A sine of amplitude 1/8 has an RMS of 1/(8*sqrt 2): -21.1 dB on each channel.
    ASSERT_EQ(collect.powers.back().size(), 2u);
    for (float p : collect.powers.back()) {
        EXPECT_NEAR(p, -21.07, 0.3);
    }
}

TEST(CaptureSession, PulseAudioSineMicrophoneReadsItsLevel) {
    if (!std::getenv("PULSE_SERVER")) {
        GTEST_SKIP() << "needs a PulseAudio server (PULSE_SERVER); ./test.sh starts one";
    }
    auto mic = CaptureDevice::defaultDevice(MediaType::audio);
    ASSERT_TRUE(mic);
    EXPECT_EQ(mic->backend, "pulse");
    const auto microphones = CaptureDevice::devices(MediaType::audio);
    ASSERT_FALSE(microphones.empty());
    for (const auto& d : microphones) {
        EXPECT_FALSE(d.uniqueID.ends_with(".monitor")) << d.uniqueID;
    }

    Collector collect; // outlives the session, so no delivery reaches it destroyed
    CaptureSession session;
    session.addInput(*CaptureInput::device(*mic));
    session.addOutput(collect.output(MediaType::audio));
    ASSERT_TRUE(session.startRunning()) << session.lastError();
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (collect.audioSeconds() < 0.5 && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    session.stopRunning();
    collect.drain();
    ASSERT_GE(collect.audioSeconds(), 0.5);
    std::lock_guard lock(collect.mutex);
    ASSERT_GT(collect.audio.size(), 5u);
    expectStrictlyIncreasing(collect.audio);
    // The test server's tone has amplitude 1/2: an RMS of -9 dB.
    const auto& p = collect.powers.back();
    ASSERT_FALSE(p.empty());
    EXPECT_NEAR(std::accumulate(p.begin(), p.end(), 0.0f) / static_cast<float>(p.size()), -9.0f, 1.0f);
}

namespace {

// Runs a PulseAudio command of the tests' server; its first line of output.
// The sound server's source `name` as a microphone.
CaptureDevice pulseMicrophone(const std::string& name) { return CaptureDevice{MediaType::audio, "pulse", name, name}; }

std::string pactl(const std::string& arguments) {
    std::string out;
    if (FILE* pipe = ::popen(("pactl " + arguments + " 2>/dev/null").c_str(), "r")) {
        char line[256];
        if (std::fgets(line, sizeof line, pipe)) out = line;
        ::pclose(pipe);
    }
    while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
    return out;
}

} // namespace

// A microphone that stops delivering for a while (its source suspended for three seconds, as
// a laptop lid or a power-saving server does): the sound that comes after it is placed at the
// time it was taken (within one buffer of the moment the source came back), so the recording
// has a hole there instead of putting the next sound seconds early.
TEST(CaptureSession, SoundAfterASuspendedMicrophoneLandsAtItsTime) {
    if (!std::getenv("PULSE_SERVER")) {
        GTEST_SKIP() << "needs a PulseAudio server (PULSE_SERVER); ./test.sh starts one";
    }
    // A microphone of its own (other tests keep using theirs): the test tone, taken back again.
    const std::string source = "ov_mic_suspended_" + std::to_string(::getpid());
    const std::string module = pactl("load-module module-remap-source master=ov_null.monitor source_name=" + source);
    ASSERT_FALSE(module.empty()) << "the test server has no ov_null sink";
    Collector collect;
    CaptureSession session;
    session.addInput(*CaptureInput::device(pulseMicrophone(source)));
    session.addOutput(collect.output(MediaType::audio));
    ASSERT_TRUE(session.startRunning()) << session.lastError();
    EXPECT_TRUE(test::waitUntil([&] { return collect.audioSeconds() >= 1.0; }));
    pactl("suspend-source " + source + " 1");
    const double before = collect.audioSeconds();
    std::this_thread::sleep_for(std::chrono::seconds(3)); // the stretch the source is away
    const std::int64_t back = CaptureSession::hostTimeNanoseconds();
    pactl("suspend-source " + source + " 0");
    EXPECT_TRUE(test::waitUntil([&] { return collect.audioSeconds() >= before + 1.0; }));
    session.stopRunning();
    collect.drain();
    pactl("unload-module " + module);

    std::lock_guard lock(collect.mutex);
    expectStrictlyIncreasing(collect.audio);
    std::vector<std::size_t> holes; // buffers that start more than a second after the last ended
    for (std::size_t i = 1; i < collect.audio.size(); ++i) {
        const auto& last = collect.audio[i - 1];
        const double gap =
            (collect.audio[i]->presentationTimeStamp() - (last->presentationTimeStamp() + last->duration())).seconds();
        if (gap > 1.0) holes.push_back(i);
    }
    ASSERT_EQ(holes.size(), 1u) << "the suspended stretch is one hole in the time line";
    const auto& after = collect.audio[holes[0]];
    const double packet = after->duration().seconds();
    const double taken = after->presentationTimeStamp().seconds() - static_cast<double>(back) / 1e9;
    EXPECT_GT(taken, -packet) << "the sound after the hole is placed early";
    EXPECT_LT(taken, 0.25) << "the sound after the hole is placed late";
}

// A microphone that hands its sound over in blocks, long after it was taken (PulseAudio's sine
// source: two seconds at a time, saying so as its latency, each block a little short of its time
// through FFmpeg's reader): its sound comes out whole, every buffer following the one before but
// for one step back, at the start, by the latency. Such blocks used to be taken for holes, a
// tenth of a second of silence every few seconds.
TEST(CaptureSession, AMicrophoneOfLargeLatencyIsWhole) {
    if (!std::getenv("PULSE_SERVER")) {
        GTEST_SKIP() << "needs a PulseAudio server (PULSE_SERVER); ./test.sh starts one";
    }
    const std::string source = "ov_mic_blocks_" + std::to_string(::getpid());
    const std::string module = pactl("load-module module-sine-source rate=48000 frequency=440 source_name=" + source);
    ASSERT_FALSE(module.empty()) << "the test server cannot make a sine source";
    Collector collect;
    CaptureSession session;
    session.addInput(*CaptureInput::device(pulseMicrophone(source)));
    session.addOutput(collect.output(MediaType::audio));
    ASSERT_TRUE(session.startRunning()) << session.lastError();
    EXPECT_TRUE(test::waitUntil([&] { return collect.audioSeconds() >= 12.0; }, std::chrono::seconds(30)));
    session.stopRunning();
    collect.drain();
    pactl("unload-module " + module);

    std::lock_guard lock(collect.mutex);
    ASSERT_GE(collect.audio.size(), 6u);
    std::vector<std::pair<std::size_t, double>> steps; // buffer, seconds it moved by
    for (std::size_t i = 1; i < collect.audio.size(); ++i) {
        const auto& last = collect.audio[i - 1];
        const double moved =
            (collect.audio[i]->presentationTimeStamp() - (last->presentationTimeStamp() + last->duration())).seconds();
        if (std::abs(moved) > 0.001) steps.emplace_back(i, moved);
    }
    ASSERT_LE(steps.size(), 1u) << "the sound moved by " << steps[1].second << " s at buffer " << steps[1].first;
    if (!steps.empty()) {
        EXPECT_LT(steps[0].second, 0) << "a hole at buffer " << steps[0].first;
        EXPECT_LE(steps[0].first, 5u) << "the latency was applied late"; // within the first blocks
    }
}

TEST(CaptureSession, MissingDevicesAreClearErrors) {
    const auto missing = CaptureInput::device(CaptureDevice::camera("/dev/video-missing-ov"));
    ASSERT_FALSE(missing);
    const std::string& error = missing.error()->message;
    EXPECT_NE(error.find("/dev/video-missing-ov"), std::string::npos) << error;
    EXPECT_NE(error.find("not connected"), std::string::npos) << error;

    // A session with nothing to capture, or an X display that is not there, fails at once.
    CaptureSession empty;
    EXPECT_FALSE(empty.startRunning());
    EXPECT_FALSE(empty.lastError().empty());

    CaptureSession session;
    session.addInput(CaptureInput::screen(":987", {0, 0, 640, 480}));
    const auto t0 = std::chrono::steady_clock::now();
    testing::internal::CaptureStderr();
    EXPECT_FALSE(session.startRunning());
    const std::string logged = testing::internal::GetCapturedStderr();
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(6));
    EXPECT_FALSE(session.isRunning());
    EXPECT_NE(session.lastError().find(":987"), std::string::npos) << session.lastError();
    EXPECT_NE(logged.find("error capture: " + session.lastError()), std::string::npos) << logged;
}

TEST(CaptureSession, ASourceThatEndsWhileRunningIsReported) {
    Collector collect; // outlives the session, so no delivery reaches it destroyed
    CaptureSession session;
    CaptureDevice shortLived = CaptureDevice::testPicture(160, 120, 30);
    shortLived.uniqueID += ":duration=0.3";
    session.addInput(*CaptureInput::device(shortLived));
    session.addOutput(collect.output(MediaType::video));
    ReportedError reported;
    reported.watch(session);
    ASSERT_TRUE(session.startRunning());
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (session.isRunning() && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_FALSE(session.isRunning());
    EXPECT_NE(reported.text().find("Test picture"), std::string::npos) << reported.text();
    EXPECT_EQ(session.lastError(), reported.text());
    // It can be started again.
    EXPECT_TRUE(session.startRunning());
    session.stopRunning();
}

TEST(CaptureSession, ReconfiguringWhileRunningSwitchesTheSource) {
    Collector collect; // outlives the session, so no delivery reaches it destroyed
    CaptureSession session;
    auto first = *CaptureInput::device(CaptureDevice::testTone(440, 48000, 1));
    session.addInput(first);
    session.addOutput(collect.output(MediaType::audio));
    ASSERT_TRUE(session.startRunning());
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    session.beginConfiguration();
    session.removeInput(first);
    ASSERT_TRUE(session.addInput(*CaptureInput::device(CaptureDevice::testTone(440, 44100, 2))));
    session.commitConfiguration();
    EXPECT_TRUE(session.isRunning());
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    session.stopRunning();
    collect.drain();
    std::lock_guard lock(collect.mutex);
    ASSERT_FALSE(collect.audio.empty());
    EXPECT_EQ(collect.audio.front()->formatDescription().sampleRate, 48000);
    EXPECT_EQ(collect.audio.back()->formatDescription().sampleRate, 44100);
    EXPECT_NE(collect.audioConnections.front(), collect.audioConnections.back());
}

// A new configuration that cannot be started (here a display that is not there) ends the
// running session; its owner must hear of it as of any other failure while running.
TEST(CaptureSession, AReconfigurationThatCannotStartIsReported) {
    Collector collect; // outlives the session, so no delivery reaches it destroyed
    CaptureSession session;
    auto first = *CaptureInput::device(CaptureDevice::testPicture(160, 120, 30));
    session.addInput(first);
    session.addOutput(collect.output(MediaType::video));
    ReportedError reported;
    reported.watch(session);
    ASSERT_TRUE(session.startRunning());
    session.beginConfiguration();
    session.removeInput(first);
    ASSERT_TRUE(session.addInput(CaptureInput::screen(":987", {0, 0, 640, 480})));
    session.commitConfiguration();
    EXPECT_FALSE(session.isRunning());
    EXPECT_NE(reported.text().find(":987"), std::string::npos) << reported.text();
    EXPECT_EQ(session.lastError(), reported.text());
}

} // namespace
} // namespace ov::platform
