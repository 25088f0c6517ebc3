// The image manager: its cache bounded by bytes (least recently used out), the order in which
// cached and fresh images reach a view, the placeholder for failures and non-images, and real
// downloads from a local back end.
#include "library/ImageManager.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/View.h"
#include "support/LocalBackend.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QBuffer>

#include <deque>

namespace ov::test {
namespace {

// A Format_ARGB32 image takes 4 bytes a pixel, so the byte counts below follow from the size: 10 x
// 10 gives 400. One flat colour lets a test tell images apart by a single pixel.
QImage solid(int width, int height, QColor color) {
    QImage image(width, height, QImage::Format_ARGB32);
    image.fill(color);
    return image;
}

// Encodes in memory. PNG is lossless, so a decoded pixel can be compared exactly with the colour
// it was filled with.
std::string pngBytes(const QImage& image) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes.toStdString();
}

TEST(ImageCacheTest, BoundedByBytesLeastRecentlyUsedOut) {
    const QImage tile = solid(10, 10, Qt::red); // 400 bytes
    const std::size_t tileBytes = ImageCache::bytesOf(tile);
    ASSERT_EQ(tileBytes, 400u);

    // The steps share one cache, so a row's result depends on the rows before it. The order inside
    // kept means nothing; it is only searched.
    struct Step {
        const char* action; // "+url" inserts, "?url" reads
        std::vector<std::string> kept;
    };
    // Room for three tiles.
    const std::vector<Step> steps = {
        {"+a", {"a"}},           {"+b", {"a", "b"}},
        {"+c", {"a", "b", "c"}}, {"+d", {"b", "c", "d"}}, // the oldest goes
        {"?b", {"b", "c", "d"}},                          // b is used again...
        {"+e", {"b", "d", "e"}},                          // ...so c goes, not b
        {"+d", {"b", "d", "e"}},                          // replacing keeps one entry
        {"+f", {"d", "e", "f"}},
    };
    // 1200 bytes: the fourth different tile is the first that has to push one out.
    ImageCache cache(3 * tileBytes);
    for (const auto& step : steps) {
        const std::string url(step.action + 1);
        if (step.action[0] == '+') {
            cache.insert(url, tile);
        } else {
            // This read counts as a use. After "+d" the order from oldest is b, c, d; "?b" makes
            // it c, d, b, and "+e" then drops c.
            EXPECT_TRUE(cache.find(url).has_value());
        }
        for (const char* name : {"a", "b", "c", "d", "e", "f"}) {
            const bool expected = std::find(step.kept.begin(), step.kept.end(), name) != step.kept.end();
            // contains() must not count as a use. If it did, checking b, c and d after "?b" would
            // make b the oldest again and "+e" would drop it.
            EXPECT_EQ(cache.contains(name), expected) << "after " << step.action << ": " << name;
        }
        // Also covers replacing: after the second "+d" the old tile's 400 bytes must be given
        // back, or the total would read 1600.
        EXPECT_EQ(cache.totalBytes(), step.kept.size() * tileBytes) << step.action;
        EXPECT_LE(cache.totalBytes(), cache.capacityBytes());
    }

    // A larger image pushes out as many as it needs; one larger than the whole cache is not kept.
    cache.insert("wide", solid(20, 10, Qt::blue)); // two tiles' worth
    // The cache held e, d, f from oldest to newest, 1200 bytes in all. The 800 bytes of "wide"
    // push out e and d and leave f beside it: 400 + 800.
    EXPECT_EQ(cache.count(), 2u);
    EXPECT_TRUE(cache.contains("wide"));
    // 40 x 40 x 4 is 6400 bytes against a capacity of 1200.
    cache.insert("huge", solid(40, 40, Qt::green));
    EXPECT_FALSE(cache.contains("huge"));
    EXPECT_LE(cache.totalBytes(), cache.capacityBytes());
}

// A fetch whose answers the test hands out in any order.
struct ManualFetch {
    struct Pending {
        std::string url;
        ImageManager::FetchCompletion completion;
    };
    // In the order of asking, oldest first. An answer removes its entry, so the indexes after it
    // move down by one.
    std::deque<Pending> pending;
    ImageManager::Fetch fetch() {
        // The returned function keeps a pointer to this object, which therefore has to outlive the
        // manager that holds it.
        return [this](const std::string& url, ImageManager::FetchCompletion completion) {
            pending.push_back({url, std::move(completion)});
        };
    }
    void answer(std::size_t index, std::optional<std::string> bytes) {
        auto completion = std::move(pending[index].completion);
        // The entry is gone before the completion runs, so a completion that asks for another
        // image finds the queue already settled. The index is not checked.
        pending.erase(pending.begin() + static_cast<long>(index));
        completion(std::move(bytes));
    }
};

class ImageManagerTest : public ::testing::Test {
protected:
    // Declared before the manager, whose initializer calls fetch() on it; it is also destroyed
    // after the manager.
    ManualFetch network;
    ImageManager manager{network.fetch(), 1 << 20};
    // Made without a parent, so TearDown deletes it. A test that deletes it earlier must set the
    // pointer to null.
    platform::ImageView* view = platform::makeView<platform::ImageView>(nullptr);
    void TearDown() override { delete view; }
    // 0 stands for no image. It cannot be mistaken for a solid colour, since those have full
    // alpha.
    QRgb shown() const { return view->image().isNull() ? 0 : view->image().pixel(0, 0); }
};

TEST_F(ImageManagerTest, CachedImageAtOnceThenTheFreshOne) {
    manager.loadImage("https://x/1.png", view);
    EXPECT_TRUE(view->image().isNull()) << "nothing until the answer";
    network.answer(0, pngBytes(solid(4, 4, Qt::red)));
    EXPECT_EQ(shown(), QColor(Qt::red).rgb());

    // Emptied so that the red seen next can only come from the cache.
    view->setImage(QImage());
    manager.loadImage("https://x/1.png", view);
    EXPECT_EQ(shown(), QColor(Qt::red).rgb()) << "the cached image, without waiting";
    ASSERT_EQ(network.pending.size(), 1u) << "the address is still asked";
    network.answer(0, pngBytes(solid(4, 4, Qt::blue)));
    EXPECT_EQ(shown(), QColor(Qt::blue).rgb());
    EXPECT_EQ(manager.cache().find("https://x/1.png")->pixel(0, 0), QColor(Qt::blue).rgb()) << "and the cache entry";
}

TEST_F(ImageManagerTest, FailuresAndNonImagesShowThePlaceholder) {
    const QRgb placeholder = ImageManager::placeholderImage().pixel(0, 0);
    struct Case {
        const char* name;
        // nullopt is a fetch that failed; an empty string is one that succeeded with no body.
        std::optional<std::string> answer;
    };
    // The first 30 bytes of a PNG end inside its header chunk, which closes at byte 33, so no
    // pixel data is left.
    for (const Case& c :
         {Case{"transport failure or error status", std::nullopt},
          Case{"an HTML page", std::string("<html><body>Not found</body></html>")}, Case{"empty body", std::string()},
          Case{"a cut-off PNG", pngBytes(solid(8, 8, Qt::red)).substr(0, 30)}}) {
        // Without this the placeholder of the case before would satisfy the checks.
        view->setImage(QImage());
        manager.loadImage(std::string("https://x/bad-") + c.name, view);
        network.answer(0, c.answer);
        EXPECT_FALSE(view->image().isNull()) << c.name << ": never a broken image";
        EXPECT_EQ(shown(), placeholder) << c.name;
        EXPECT_FALSE(manager.cache().contains(std::string("https://x/bad-") + c.name)) << c.name << ": nothing cached";
    }

    // A failed refresh of a cached image keeps the cached one.
    manager.loadImage("https://x/good", view);
    network.answer(0, pngBytes(solid(4, 4, Qt::green)));
    manager.loadImage("https://x/good", view);
    network.answer(0, std::nullopt);
    EXPECT_EQ(shown(), QColor(Qt::green).rgb());

    // No address: the view keeps what it shows and nothing is asked.
    manager.loadImage(std::nullopt, view);
    EXPECT_TRUE(network.pending.empty());
    EXPECT_EQ(shown(), QColor(Qt::green).rgb());
}

TEST_F(ImageManagerTest, TheNewestRequestOfAViewDecides) {
    manager.loadImage("https://x/old", view);
    manager.loadImage("https://x/new", view);
    ASSERT_EQ(network.pending.size(), 2u) << "both are asked";
    network.answer(1, pngBytes(solid(4, 4, Qt::blue))); // the newer ends first
    // The older request has moved to index 0 after the newer one was answered.
    network.answer(0, pngBytes(solid(4, 4, Qt::red)));  // the older ends later
    EXPECT_EQ(shown(), QColor(Qt::blue).rgb()) << "a row reused for another video never shows the old one";
    EXPECT_TRUE(manager.cache().contains("https://x/old")) << "the older one still fills the cache";
}

TEST_F(ImageManagerTest, AViewGoneBeforeItsAnswerIsLeftAlone) {
    manager.loadImage("https://x/late", view);
    delete view;
    // TearDown's delete then does nothing.
    view = nullptr;
    network.answer(0, pngBytes(solid(4, 4, Qt::red)));
    EXPECT_TRUE(manager.cache().contains("https://x/late"));
    EXPECT_EQ(manager.pendingCount(), 0u);
}

TEST(ImageManagerHttpTest, DownloadsFromTheBackEndAndRefusesOtherSchemes) {
    LocalBackend backend;
    ASSERT_TRUE(backend.isRunning());
    // With an empty fetch the manager downloads by itself.
    ImageManager manager({}, 1 << 20);
    auto* view = platform::makeView<platform::ImageView>(nullptr);

    manager.loadImage(backend.baseURL() + "thumbnail/1.jpg", view);
    // Waiting for the count, not for an image, also ends when a download fails.
    ASSERT_TRUE(waitUntil([&] { return manager.pendingCount() == 0; }));
    EXPECT_EQ(view->image().size(), QSize(160, 90)) << "the back end's thumbnail";

    const QRgb placeholder = ImageManager::placeholderImage().pixel(0, 0);
    backend.answerText("GET", "/thumbnail/2.jpg", "<html>gone</html>", "text/html", 404);
    manager.loadImage(backend.baseURL() + "thumbnail/2.jpg", view);
    ASSERT_TRUE(waitUntil([&] { return manager.pendingCount() == 0; }));
    EXPECT_EQ(view->image().pixel(0, 0), placeholder);

    // The view still shows the placeholder from the 404, which would hide a request that did
    // nothing.
    view->setImage(QImage());
    manager.loadImage("file:///etc/hostname", view);
    ASSERT_TRUE(waitUntil([&] { return manager.pendingCount() == 0; }));
    EXPECT_EQ(view->image().pixel(0, 0), placeholder) << "only http and https are fetched";
    delete view;
}

} // namespace
} // namespace ov::test
