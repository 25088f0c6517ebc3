// Decoded frames on their way to the screen: the conversion of each pixel format the decoder
// hands over (a colour with three different components, so a swapped channel or plane shows),
// the fitted sizes, and the delivery that keeps only the newest frame and the newest picture.
#include "platform/media/VideoFrameConverter.h"
#include "platform/media/VideoFrameDelivery.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QVideoFrame>
#include <QVideoFrameFormat>

#include <chrono>
#include <cmath>
#include <cstring>
#include <functional>
#include <thread>
#include <vector>

namespace ov::test {
namespace {

using platform::VideoFrameConverter;
using platform::VideoFrameDelivery;

// Components run from 0 to 255, as the conversion to YUV divides by 255.
struct Colour {
    int r, g, b;
};

// BT.601 limited-range YUV of a colour.
void toYUV(Colour c, int& y, int& u, int& v) {
    // The orange used below (230, 120, 40) gives Y 139, U 77 and V 182: three distinct values, so
    // exchanging any two planes changes the colour.
    y = static_cast<int>(std::lround(16 + (65.481 * c.r + 128.553 * c.g + 24.966 * c.b) / 255));
    u = static_cast<int>(std::lround(128 + (-37.797 * c.r - 74.203 * c.g + 112.0 * c.b) / 255));
    v = static_cast<int>(std::lround(128 + (112.0 * c.r - 93.786 * c.g - 18.214 * c.b) / 255));
}

using Fill = std::function<void(QVideoFrame&, Colour)>;

// Repeats the pattern over the full stride, padding included, starting it afresh on each row. The
// caller gives the number of rows because a chroma plane may have fewer than the frame, and the
// frame must already be mapped for writing.
void fillPlane(QVideoFrame& frame, int plane, int rows, const std::vector<std::uint8_t>& pattern) {
    for (int row = 0; row < rows; ++row) {
        std::uint8_t* line = frame.bits(plane) + static_cast<std::ptrdiff_t>(row) * frame.bytesPerLine(plane);
        for (int i = 0; i < frame.bytesPerLine(plane); ++i)
            line[i] = pattern[static_cast<std::size_t>(i) % pattern.size()];
    }
}

// The byte maker is captured by value because the returned fill outlives this call. Everything
// goes in plane 0, one pattern per pixel.
Fill packed(std::function<std::vector<std::uint8_t>(Colour)> bytes) {
    return [bytes](QVideoFrame& frame, Colour c) { fillPlane(frame, 0, frame.height(), bytes(c)); };
}

// Y, then the two chroma planes (`swapped`: V before U) or one interleaved plane.
Fill planar(bool interleaved, bool swapped, int chromaRowsDivisor) {
    // Captures by value, since the parameters are gone by the time the fill runs.
    return [=](QVideoFrame& frame, Colour c) {
        int y, u, v;
        toYUV(c, y, u, v);
        const auto first = static_cast<std::uint8_t>(swapped ? v : u);
        const auto second = static_cast<std::uint8_t>(swapped ? u : v);
        fillPlane(frame, 0, frame.height(), {static_cast<std::uint8_t>(y)});
        // A divisor of 2 halves the chroma rows (36 picture rows give 18), as in 4:2:0; a divisor
        // of 1 keeps them all, as in 4:2:2. The width needs no such care, because the fill covers
        // each plane's own stride.
        const int chromaRows = frame.height() / chromaRowsDivisor;
        if (interleaved) {
            fillPlane(frame, 1, chromaRows, {first, second});
        } else {
            fillPlane(frame, 1, chromaRows, {first});
            fillPlane(frame, 2, chromaRows, {second});
        }
    };
}

Fill yuyv(bool yFirst) {
    return [yFirst](QVideoFrame& frame, Colour c) {
        int y, u, v;
        toYUV(c, y, u, v);
        const auto Y = static_cast<std::uint8_t>(y), U = static_cast<std::uint8_t>(u), V = static_cast<std::uint8_t>(v);
        // Four bytes carry two pixels, each with its own Y and both sharing one U and one V. The
        // two layouts differ only in whether luma sits on the even or the odd bytes.
        fillPlane(frame, 0, frame.height(),
                  yFirst ? std::vector<std::uint8_t>{Y, U, Y, V} : std::vector<std::uint8_t>{U, Y, V, Y});
    };
}

QVideoFrame makeFrame(QVideoFrameFormat::PixelFormat format, QSize size, const Fill& fill, Colour colour) {
    QVideoFrameFormat surface(size, format);
    // Matrix and range must agree with toYUV; read as another colour space or as full range, the
    // same bytes would give other colours and the comparison would fail for a reason unrelated to
    // the planes.
    surface.setColorSpace(QVideoFrameFormat::ColorSpace_BT601);
    surface.setColorRange(QVideoFrameFormat::ColorRange_Video);
    QVideoFrame frame(surface);
    // A frame that cannot be mapped comes back invalid, which the format test checks before
    // converting. The fill writes through the mapped pointers, so it has to run before unmap.
    if (!frame.map(QVideoFrame::WriteOnly)) return {};
    fill(frame, colour);
    frame.unmap();
    return frame;
}

QVideoFrame yuvFrame(QSize size, Colour colour) {
    return makeFrame(QVideoFrameFormat::Format_YUV420P, size, planar(false, false, 2), colour);
}

// Looks at the middle pixel alone, which is enough for a picture of one colour. The tolerance of 6
// per component absorbs the rounding to 8-bit YUV and back. A null picture ends this helper, not
// the test that called it.
void expectColour(const QImage& picture, Colour expected, const std::string& what) {
    ASSERT_FALSE(picture.isNull()) << what;
    const QRgb pixel = picture.pixel(picture.width() / 2, picture.height() / 2);
    EXPECT_NEAR(qRed(pixel), expected.r, 6) << what;
    EXPECT_NEAR(qGreen(pixel), expected.g, 6) << what;
    EXPECT_NEAR(qBlue(pixel), expected.b, 6) << what;
}

TEST(VideoFrameConverterTest, EveryPixelFormatOfTheDecoderKeepsItsColours) {
    const Colour orange{230, 120, 40};
    struct Case {
        const char* name;
        QVideoFrameFormat::PixelFormat format;
        Fill fill;
    };
    const std::vector<Case> cases = {
        {"YUV420P", QVideoFrameFormat::Format_YUV420P, planar(false, false, 2)},
        {"YV12", QVideoFrameFormat::Format_YV12, planar(false, true, 2)},
        {"YUV422P", QVideoFrameFormat::Format_YUV422P, planar(false, false, 1)},
        {"NV12", QVideoFrameFormat::Format_NV12, planar(true, false, 2)},
        {"NV21", QVideoFrameFormat::Format_NV21, planar(true, true, 2)},
        {"YUYV", QVideoFrameFormat::Format_YUYV, yuyv(true)},
        {"UYVY", QVideoFrameFormat::Format_UYVY, yuyv(false)},
        {"BGRA8888", QVideoFrameFormat::Format_BGRA8888, packed([](Colour c) {
             return std::vector<std::uint8_t>{std::uint8_t(c.b), std::uint8_t(c.g), std::uint8_t(c.r), 255};
         })},
        {"BGRX8888", QVideoFrameFormat::Format_BGRX8888, packed([](Colour c) {
             return std::vector<std::uint8_t>{std::uint8_t(c.b), std::uint8_t(c.g), std::uint8_t(c.r), 0};
         })},
        {"RGBA8888", QVideoFrameFormat::Format_RGBA8888, packed([](Colour c) {
             return std::vector<std::uint8_t>{std::uint8_t(c.r), std::uint8_t(c.g), std::uint8_t(c.b), 255};
         })},
        {"ARGB8888", QVideoFrameFormat::Format_ARGB8888, packed([](Colour c) {
             return std::vector<std::uint8_t>{255, std::uint8_t(c.r), std::uint8_t(c.g), std::uint8_t(c.b)};
         })},
        {"XBGR8888", QVideoFrameFormat::Format_XBGR8888, packed([](Colour c) {
             return std::vector<std::uint8_t>{0, std::uint8_t(c.b), std::uint8_t(c.g), std::uint8_t(c.r)};
         })},
    };
    VideoFrameConverter converter; // one converter for all: its scaler follows each new format
    for (const auto& c : cases) {
        const QVideoFrame frame = makeFrame(c.format, {64, 36}, c.fill, orange);
        ASSERT_TRUE(frame.isValid()) << c.name;
        const QImage picture = converter.convert(frame, {32, 32});
        // The width is the limit: 64 to 32 halves the picture, so 36 rows become 18 and the square
        // bounds are not filled.
        EXPECT_EQ(picture.size(), QSize(32, 18)) << c.name;
        expectColour(picture, orange, c.name);
    }
}

TEST(VideoFrameConverterTest, FittedSizes) {
    struct Case {
        QSize source, bounds, fitted;
    };
    // Proportions are kept and fractions dropped: 1920x1080 in a height of 359 gives 638.2, so
    // 638, and in a width of 760 gives 427.5, so 427. Small sources are enlarged to the bounds. A
    // zero side gives the default, invalid size, while a very flat picture (100 wide, 0.25 high)
    // still keeps one row.
    for (const auto& c : std::vector<Case>{{{1920, 1080}, {760, 359}, {638, 359}},
                                           {{1920, 1080}, {760, 500}, {760, 427}},
                                           {{160, 120}, {640, 640}, {640, 480}},
                                           {{1920, 1080}, {0, 359}, {}},
                                           {{4000, 10}, {100, 100}, {100, 1}}}) {
        EXPECT_EQ(VideoFrameConverter::fittedSize(c.source, c.bounds), c.fitted)
            << c.source.width() << "x" << c.source.height() << " in " << c.bounds.width() << "x" << c.bounds.height();
    }
    VideoFrameConverter converter;
    EXPECT_TRUE(converter.convert(QVideoFrame(), {100, 100}).isNull()) << "no frame";
    EXPECT_TRUE(converter.convert(yuvFrame({64, 36}, {0, 0, 255}), {}).isNull()) << "nowhere to show it";
}

// Waits for the delivery's worker without running the main thread's queue.
bool waitIdle(const VideoFrameDelivery& delivery) {
    // Yields instead of processing events, so a picture already posted to the main thread stays
    // waiting there and the tests can look at that state. A worker still busy after ten seconds
    // gives false rather than a hang.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!delivery.isIdle()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::yield();
    }
    return true;
}

TEST(VideoFrameDeliveryTest, OnlyTheNewestFrameReachesABusyMainThreadOnce) {
    QObject receiver;
    std::vector<QImage> pictures;
    // The callback appends without a lock: the test reads the list on the main thread, and expects
    // the callback to run there too, from processEvents.
    auto delivery = VideoFrameDelivery::make(&receiver, [&](const QImage& picture) { pictures.push_back(picture); });
    delivery->setBounds({32, 32});

    delivery->offer(yuvFrame({64, 36}, {255, 0, 0}));
    // Lets the red frame be converted first, so its picture is already waiting when the later
    // frames arrive.
    ASSERT_TRUE(waitIdle(*delivery));
    // More frames while the main thread has not taken the first picture: from another thread,
    // as the decoder's.
    std::thread decoder([&] {
        // Frames 1 to 19 are green and only the 20th is blue, so the colour that arrives tells
        // whether an older frame won.
        for (int i = 1; i <= 20; ++i) delivery->offer(yuvFrame({64, 36}, {0, 255 * (i < 20), 255 * (i == 20)}));
    });
    // Joined before waiting: the worker could otherwise be seen idle between two offers, with
    // frames still to come.
    decoder.join();
    ASSERT_TRUE(waitIdle(*delivery));
    EXPECT_TRUE(pictures.empty()) << "nothing reaches the main thread before it runs";

    QCoreApplication::processEvents();
    ASSERT_EQ(pictures.size(), 1u) << "one delivery waited, whatever the number of frames";
    EXPECT_EQ(pictures[0].size(), QSize(32, 18));
    expectColour(pictures[0], {0, 0, 255}, "the newest frame");
    // A snapshot, compared again at the end of the test.
    const auto counts = delivery->counts();
    // The red frame and the twenty from the thread.
    EXPECT_EQ(counts.received, 21u);
    EXPECT_EQ(counts.delivered, 1u);
    // No exact number can be expected, since how many frames are replaced before the worker takes
    // them depends on timing.
    EXPECT_LE(counts.converted, counts.received);

    // A new size: the last frame is made again for it, without a new frame.
    delivery->setBounds({16, 16});
    ASSERT_TRUE(waitIdle(*delivery));
    QCoreApplication::processEvents();
    ASSERT_EQ(pictures.size(), 2u);
    EXPECT_EQ(pictures[1].size(), QSize(16, 9));
    expectColour(pictures[1], {0, 0, 255}, "the same frame at the new size");

    // An empty frame clears the picture.
    delivery->offer(QVideoFrame());
    // The empty frame travels the same way as the others and arrives as a null picture, so the
    // receiver needs no separate signal for clearing.
    ASSERT_TRUE(waitIdle(*delivery));
    QCoreApplication::processEvents();
    ASSERT_EQ(pictures.size(), 3u);
    EXPECT_TRUE(pictures[2].isNull());

    // Once the receiver has let go, frames are not even converted.
    delivery->detach();
    delivery->offer(yuvFrame({64, 36}, {255, 0, 0}));
    ASSERT_TRUE(waitIdle(*delivery));
    QCoreApplication::processEvents();
    EXPECT_EQ(pictures.size(), 3u);
    // The one added conversion is the 16x9 picture; neither the empty frame nor the red one
    // offered after detaching counts.
    EXPECT_EQ(delivery->counts().converted, counts.converted + 1) << "only the new size was converted";
}

TEST(VideoFrameDeliveryTest, AReceiverThatGoesWhileADeliveryWaitsGetsNothing) {
    // The list and the delivery are declared outside the block so that both outlive the receiver,
    // and a late callback would still have a valid list to show up in.
    std::vector<QImage> pictures;
    std::shared_ptr<VideoFrameDelivery> delivery;
    {
        QObject receiver;
        delivery = VideoFrameDelivery::make(&receiver, [&](const QImage& picture) { pictures.push_back(picture); });
        delivery->setBounds({32, 32});
        delivery->offer(yuvFrame({64, 36}, {255, 0, 0}));
        // Once idle, the picture is converted and its delivery is waiting in the main thread's
        // queue, which is the moment the test wants the receiver to go.
        ASSERT_TRUE(waitIdle(*delivery));
        delivery->detach(); // as the view does when it goes
    }
    // Runs whatever is still queued now that the receiver is destroyed; the waiting picture must
    // be dropped, not handed over.
    QCoreApplication::processEvents();
    EXPECT_TRUE(pictures.empty());
}

} // namespace
} // namespace ov::test
