/*
 * Checks the container and Foundation-style helpers one behaviour at a time, with plain values
 * and, for delayed blocks, a running event loop. The container tests pin down which element is
 * affected, what is left untouched on a refused call, and how a loop carries on past a throwing
 * callback. The delayed-block and notification tests depend on order: work has to be queued or an
 * observer registered first, then the loop is spun or a post is made, and only then is the
 * recorded result compared. The last test runs tables and worked numbers through pure functions.
 */
#include "Tessakit/ArrayHelpers.h"
#include "Tessakit/FoundationHelpers.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QTimer>

#include <stdexcept>

namespace ov::Tessakit {
namespace {

TEST(ArrayHelpersTest, RemovalsAndMoves) {
    // Both orders must remove 'b' and 'd'. Erasing index 1 first and then index 3 as given would
    // hit 'e', because the tail has shifted by one, so the helper can't apply the indices naively.
    for (std::vector<std::size_t> indices : {std::vector<std::size_t>{1, 3}, std::vector<std::size_t>{3, 1}}) {
        std::vector<char> a{'a', 'b', 'c', 'd', 'e'};
        removeAtIndices(a, indices);
        EXPECT_EQ(a, (std::vector<char>{'a', 'c', 'e'}));
    }

    std::vector<int> n{3, 5, 3};
    // Only the first 3 goes and the later one stays; the removed value is returned, and nullopt
    // tells a caller that nothing matched.
    EXPECT_EQ(removeFirstEqual(n, 3), 3);
    EXPECT_EQ(n, (std::vector<int>{5, 3}));
    EXPECT_EQ(removeFirstEqual(n, 9), std::nullopt);
    EXPECT_EQ(n, (std::vector<int>{5, 3}));

    std::vector<int> m{1, 2, 2, 3};
    // Each listed value removes one occurrence: one 2 of the two survives, 3 goes, and 4, which is
    // absent, is ignored.
    removeElements(m, {2, 4, 3});
    EXPECT_EQ(m, (std::vector<int>{1, 2}));

    std::vector<char> abc{'a', 'b', 'c'};
    // The target is the index the element has after the move, so 2 is the last valid one for three
    // elements. Index 3 is refused with false and the array stays as it was.
    EXPECT_TRUE(moveElement(abc, 0, 2));
    EXPECT_EQ(abc, (std::vector<char>{'b', 'c', 'a'}));
    EXPECT_FALSE(moveElement(abc, 0, 3));
    EXPECT_EQ(abc, (std::vector<char>{'b', 'c', 'a'}));
    EXPECT_TRUE(moveElement(abc, 2, 0));
    EXPECT_EQ(abc, (std::vector<char>{'a', 'b', 'c'}));

    EXPECT_EQ(elementAtSafeIndex(abc, 2), 'c');
    EXPECT_EQ(elementAtSafeIndex(abc, 3), std::nullopt);
    EXPECT_EQ(sum(std::vector<int>{1, 2, 3}), 6);
    // An empty input gives 0.0, where dividing the sum by the count would give NaN.
    EXPECT_EQ(average(std::vector<double>{}), 0.0);
    EXPECT_DOUBLE_EQ(average(std::vector<double>{1, 2}), 1.5);
}

TEST(ArrayHelpersTest, IndexedLoopsSkipAFailingElementAndGoOn) {
    const std::vector<int> values{10, 20, 30};
    std::vector<std::size_t> seen;
    // The exception must stay inside the helper. Indices remain those of the source, so the
    // element after the failing one is reported as 2, not 1.
    forEachWithIndex(values, [&](std::size_t i, int v) {
        if (v == 20) {
            throw std::runtime_error("bad element");
        }
        seen.push_back(i);
    });
    EXPECT_EQ(seen, (std::vector<std::size_t>{0, 2}));

    // A failed element leaves no gap: 20 + 1 and 30 + 2 give {21, 32}, so positions in the result
    // no longer match those of the input.
    auto mapped = mapWithIndex(values, [](std::size_t i, int v) {
        if (i == 0) {
            throw std::runtime_error("bad element");
        }
        return v + static_cast<int>(i);
    });
    EXPECT_EQ(mapped, (std::vector<int>{21, 32}));

    std::vector<int> updated = values;
    // The throw comes before the write, so 20 keeps its value while its neighbours are negated.
    updateEachWithIndex(updated, [](std::size_t i, int& v) {
        if (i == 1) {
            throw std::runtime_error("bad element");
        }
        v = -v;
    });
    EXPECT_EQ(updated, (std::vector<int>{-10, 20, -30}));
}

TEST(FoundationHelpersTest, DelayZeroRunsAfterTheCurrentEventNeverInsideIt) {
    std::vector<std::string> order;
    QTimer::singleShot(0, [&] {
        // Even a zero delay has to go through the event loop. Run at once, the block would be
        // recorded before "handler done".
        performAfterDelay([&] { order.push_back("block"); }, 0);
        order.push_back("handler done");
    });
    ASSERT_TRUE(test::waitUntil([&] { return order.size() == 2; }));
    EXPECT_EQ(order, (std::vector<std::string>{"handler done", "block"}));

    auto owner = std::make_shared<int>(1);
    std::weak_ptr<int> watch = owner;
    bool ran = false;
    performAfterDelay([&] { ran = true; }, 0.05, owner);
    owner.reset();
    EXPECT_FALSE(watch.expired()); // kept alive until the block has run
    ASSERT_TRUE(test::waitUntil([&] { return ran; }));
    // The flag is set inside the block, while the owner can only be released once the block has
    // returned, so expiry needs a wait of its own.
    test::waitUntil([&] { return watch.expired(); }, std::chrono::seconds(1));
    EXPECT_TRUE(watch.expired());
}

TEST(FoundationHelpersTest, NotificationsUrlsAndCharacterSet) {
    int sender = 0;
    int other = 0;
    std::vector<std::string> got;
    // No object filter is given, only a poster, so the callback must cope with a payload that
    // isn't an int; here "v" and 7 join to "v7".
    auto token = observeNamed("helpers test", &sender, std::nullopt, [&](const platform::Notification& n) {
        got.push_back(n.userInfo.at("k") + (n.objectAs<int>() ? std::to_string(*n.objectAs<int>()) : ""));
    });
    postNamed("helpers test", 7, {{"k", "v"}}, &sender);
    postNamed("helpers test", 8, {{"k", "w"}}, &other); // filtered out by poster
    platform::NotificationCenter::defaultCenter().removeObserver(token);
    postNamed("helpers test", 9, {{"k", "x"}}, &sender);
    EXPECT_EQ(got, (std::vector<std::string>{"v7"}));

    EXPECT_EQ(urlFromOptionalString(std::nullopt), std::nullopt);
    EXPECT_EQ(urlFromOptionalString(std::string("")), std::nullopt);
    EXPECT_EQ(urlFromOptionalString(std::string("http://exa mple.com")), std::nullopt);
    EXPECT_EQ(urlFromOptionalString(std::string("https://example.com/a?b=1"))->host(), "example.com");

    EXPECT_EQ(urlQueryValueAllowed().size(), 66u);
    EXPECT_TRUE(isUrlQueryValueAllowed('~'));
    // In a query, '&' separates pairs and '+' is commonly read as a space, so both must be escaped
    // inside a value.
    EXPECT_FALSE(isUrlQueryValueAllowed('&'));
    EXPECT_FALSE(isUrlQueryValueAllowed('+'));
}

TEST(FoundationHelpersTest, FileTypesPositionsSizesAndSmallNumbers) {
    struct Case {
        MediaFileType type;
        const char* extension;
        bool image;
        bool video;
    } cases[] = {
        {MediaFileType::quickTimeMovie, "mov", false, true}, {MediaFileType::mpeg4, "mp4", false, true},
        {MediaFileType::appleM4V, "m4v", false, false},      {MediaFileType::threeGPP, "3gp", false, true},
        {MediaFileType::threeGPP2, "3g2", false, true},      {MediaFileType::aiff, "aif", false, false},
        {MediaFileType::aifc, "aifc", false, false},         {MediaFileType::enhancedAC3, "eac3", false, false},
        {MediaFileType::jpeg, "jpg", true, false},           {MediaFileType::heic, "heic", true, false},
        {MediaFileType::tiff, "tiff", true, false},          {MediaFileType::dng, "dng", false, false},
        {MediaFileType::heif, "heif", false, false},         {MediaFileType::avci, "avci", false, false},
    };
    // The two flags are checked separately because a type may be neither: m4v, dng, heif and avci
    // answer false to both.
    for (const auto& c : cases) {
        EXPECT_EQ(fileExtension(c.type), c.extension);
        EXPECT_EQ(isImage(c.type), c.image) << c.extension;
        EXPECT_EQ(isVideo(c.type), c.video) << c.extension;
    }

    EXPECT_EQ(flipped(CapturePosition::front), CapturePosition::back);
    EXPECT_EQ(flipped(CapturePosition::back), CapturePosition::front);
    EXPECT_EQ(flipped(CapturePosition::unspecified), CapturePosition::unspecified);

    // Fit uses the smaller scale, 400/1920, which gives 1080 × 400/1920 = 225. Fill uses the
    // larger, 400/1080, which gives a width of about 711.1.
    const Size fit = aspectFit({1920, 1080}, {400, 400});
    EXPECT_EQ(fit.width, 400);
    EXPECT_DOUBLE_EQ(fit.height, 225);
    const Size fill = aspectFill({1920, 1080}, {400, 400});
    EXPECT_NEAR(fill.width, 711.1, 0.05);
    EXPECT_EQ(fill.height, 400);
    EXPECT_EQ(aspectFit({16, 9}, {1600, 900}), (Size{1600, 900}));
    EXPECT_EQ(aspectFit({3, 7}, {10, 10}).height, 10); // the limiting side is exact

    int counter = 1;
    increment(counter);
    increment(counter);
    decrement(counter);
    EXPECT_EQ(counter, 2);
    // An empty optional leaves the target alone instead of resetting it.
    assignIfPresent(counter, std::optional<int>());
    EXPECT_EQ(counter, 2);
    assignIfPresent(counter, std::optional<int>(5));
    EXPECT_EQ(counter, 5);
}

} // namespace
} // namespace ov::Tessakit
