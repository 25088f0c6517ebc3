/*
 * Keeps decoded images in a recency list with an index of list iterators beside it, and fills
 * image views from web addresses through a replaceable fetch function. Loading stamps each request
 * with a rising number, shows the cached image if there is one, then starts the fetch. The answer
 * goes into the cache first and reaches the view only if its number is still the one recorded for
 * that view.
 */
#include "library/ImageManager.h"

#include "platform/http/HttpClient.h"
#include "platform/ui/ImageAssets.h"
#include "platform/ui/ImageView.h"

#include <QByteArray>
#include <QUrl>

namespace ov {

// --- ImageCache

std::optional<QImage> ImageCache::find(const std::string& url) {
    const auto found = index_.find(url);
    if (found == index_.end()) return std::nullopt;
    // Moves the node to the front without copying it; list iterators survive a splice, so the
    // index needs no update.
    entries_.splice(entries_.begin(), entries_, found->second);
    return found->second->image;
}

void ImageCache::erase(std::list<Entry>::iterator it) {
    // The size and the address are read through the iterator, so the node itself has to go last.
    total_ -= bytesOf(it->image);
    index_.erase(it->url);
    entries_.erase(it);
}

void ImageCache::insert(const std::string& url, const QImage& image) {
    // The old image goes even when the new one proves too large to keep, so a replaced picture is
    // never served again.
    if (const auto found = index_.find(url); found != index_.end()) erase(found->second);
    const std::size_t bytes = bytesOf(image);
    if (bytes > capacity_) return;
    entries_.push_front({url, image});
    index_[url] = entries_.begin();
    // With a capacity of 100 and entries of 60 (older) and 30, adding 40 makes 130; dropping the
    // 60 leaves 70. The new entry sits in front and fits alone, so it survives.
    total_ += bytes;
    while (total_ > capacity_) erase(std::prev(entries_.end()));
}

// --- ImageManager

namespace {

ImageManager::Fetch httpFetch() {
    return [](const std::string& url, ImageManager::FetchCompletion completion) {
        const QUrl address(QString::fromStdString(url), QUrl::StrictMode);
        if (!address.isValid() ||
            (address.scheme() != QLatin1String("http") && address.scheme() != QLatin1String("https"))) {
            completion(std::nullopt);
            return;
        }
        platform::HttpRequest request;
        request.url = url;
        request.timeout = std::chrono::seconds(30);
        platform::HttpClient::shared().dataTask(
            std::move(request), [completion = std::move(completion)](platform::HttpResult result) {
                // A missing response or body counts as a failure too.
                const bool ok = !result.error && result.data && result.response && result.response->statusCode < 400;
                completion(ok ? std::move(result.data) : std::nullopt);
            });
    };
}

} // namespace

ImageManager& ImageManager::shared() {
    static auto* manager = new ImageManager(); // lives as long as the application
    return *manager;
}

ImageManager::ImageManager(Fetch fetch, std::size_t capacityBytes)
    : fetch_(fetch ? std::move(fetch) : httpFetch()), cache_(capacityBytes) {}

void ImageManager::download(const std::string& url, FetchCompletion completion) {
    httpFetch()(url, std::move(completion));
}

QImage ImageManager::placeholderImage() { return platform::namedImage("video_placeholder"); }

void ImageManager::cancelLoad(const platform::ImageView* imageView) { newestRequest_.erase(imageView); }

void ImageManager::loadImage(const std::optional<std::string>& url, platform::ImageView* imageView,
                             std::function<void()> completion) {
    // Nothing starts and the completion does not run; an earlier request for the view stays the
    // newest.
    if (!url || !imageView) return;
    const std::uint64_t request = nextRequest_++;
    newestRequest_[imageView] = request;
    const auto cached = cache_.find(*url);
    if (cached) imageView->setImage(*cached);

    QPointer<platform::ImageView> view(imageView);
    const platform::ImageView* key = imageView;
    std::weak_ptr<bool> alive = alive_;
    // Counted and recorded before the fetch, because the answer can come inside the call, as it
    // does for a bad address.
    ++pending_;
    fetch_(*url, [this, alive, view, key, request, address = *url, showedCached = cached.has_value(),
                  completion = std::move(completion)](std::optional<std::string> bytes) {
        // The token expires with the manager, so this test must precede every use of its members.
        if (alive.expired()) return;
        --pending_;
        QImage image;
        if (bytes) image.loadFromData(QByteArray::fromStdString(*bytes));
        if (!image.isNull()) cache_.insert(address, image);
        // The raw pointer serves only as a map key and is never dereferenced, since the view may
        // be gone by now.
        const auto newest = newestRequest_.find(key);
        const bool isNewest = newest != newestRequest_.end() && newest->second == request;
        // Erased before the view is tested, so a destroyed view leaves no entry behind.
        if (isNewest) newestRequest_.erase(newest);
        if (!view || !isNewest) return;
        if (!image.isNull()) {
            view->setImage(image);
        } else if (!showedCached) {
            view->setImage(placeholderImage());
        }
        if (completion) completion();
    });
}

} // namespace ov
