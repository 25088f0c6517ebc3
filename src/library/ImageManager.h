#pragma once

#include <QImage>
#include <QPointer>

#include <cstddef>
#include <functional>
#include <list>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>

namespace ov {

namespace platform {
class ImageView;
}

// Decoded images by address, at most `capacityBytes` of pixels: the least recently used go
// first. An image larger than the whole capacity is not kept.
class ImageCache {
public:
    explicit ImageCache(std::size_t capacityBytes) : capacity_(capacityBytes) {}

    // The image of the address, which becomes the most recently used.
    std::optional<QImage> find(const std::string& url);
    // Adds or replaces the address's image, then drops the least recently used until the total
    // fits.
    void insert(const std::string& url, const QImage& image);

    std::size_t totalBytes() const { return total_; }
    std::size_t count() const { return entries_.size(); }
    std::size_t capacityBytes() const { return capacity_; }
    bool contains(const std::string& url) const { return index_.count(url) != 0; }

    static std::size_t bytesOf(const QImage& image) { return static_cast<std::size_t>(image.sizeInBytes()); }

private:
    struct Entry {
        std::string url;
        QImage image;
    };
    void erase(std::list<Entry>::iterator it);

    std::size_t capacity_;
    std::size_t total_ = 0;
    std::list<Entry> entries_; // most recently used first
    std::unordered_map<std::string, std::list<Entry>::iterator> index_;
};

// Loads images from web addresses into image views (the recent videos' thumbnails, the user's
// picture). A cached image shows at once and the address is still asked again: the fresh image
// replaces it. The newest request for a view decides what it shows; an older one that ends later
// only fills the cache. An address that fails, answers an error or sends something that is not
// an image shows the placeholder (unless the view already shows this address's cached image).
// Main thread; views are held weakly.
class ImageManager {
public:
    // 32 MiB of decoded pixels: a few hundred thumbnails.
    static constexpr std::size_t defaultCapacityBytes = 32u << 20;

    // The bytes of an answer, or nothing for a failure (transport error, an HTTP error status).
    using FetchCompletion = std::function<void(std::optional<std::string> bytes)>;
    using Fetch = std::function<void(const std::string& url, FetchCompletion completion)>;

    static ImageManager& shared();
    // One download through the shared HTTP client (http and https only, 30 s): the bytes, or
    // nothing for a bad address, a failure or an error status. On the main thread.
    static void download(const std::string& url, FetchCompletion completion);

    // `fetch` empty: the shared HTTP client (http and https only).
    explicit ImageManager(Fetch fetch = {}, std::size_t capacityBytes = defaultCapacityBytes);

    // `completion` runs once the view's newest request ends (shown, placeholder or failed),
    // while the view exists; never for a request that a newer one or `cancelLoad` replaced.
    void loadImage(const std::optional<std::string>& url, platform::ImageView* imageView,
                   std::function<void()> completion = {});
    // Forgets the view's running request: its answer only fills the cache (a reused cell).
    void cancelLoad(const platform::ImageView* imageView);

    static QImage placeholderImage();
    ImageCache& cache() { return cache_; }
    // Requests started and not ended.
    std::size_t pendingCount() const { return pending_; }

private:
    Fetch fetch_;
    ImageCache cache_;
    std::map<const platform::ImageView*, std::uint64_t> newestRequest_;
    std::uint64_t nextRequest_ = 1;
    std::size_t pending_ = 0;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace ov
