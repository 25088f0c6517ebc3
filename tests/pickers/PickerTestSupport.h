#pragma once

#include "backend/BackendTestSupport.h"
#include "foundation/OneShotClock.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace ov::test {

// A clock the test steps: the scheduled work runs when the elapsed time reaches its deadline.
class ManualClock final : public OneShotClock {
public:
    struct State {
        std::chrono::milliseconds now{0};
        std::chrono::milliseconds deadline{0};
        std::function<void()> work;
        int scheduledCount = 0;
    };

    explicit ManualClock(std::shared_ptr<State> state) : state_(std::move(state)) {}
    void schedule(std::chrono::milliseconds delay, std::function<void()> work) override {
        state_->deadline = state_->now + delay;
        state_->work = std::move(work);
        ++state_->scheduledCount;
    }
    void cancelScheduled() override { state_->work = nullptr; }
    bool hasScheduled() const override { return static_cast<bool>(state_->work); }

    // Moves time on by `step`, running the work that falls due.
    static void advance(State& state, std::chrono::milliseconds step) {
        state.now += step;
        if (state.work && state.now >= state.deadline) {
            auto work = std::move(state.work);
            state.work = nullptr;
            work();
        }
    }

private:
    std::shared_ptr<State> state_;
};

// A library item as the back end sends it.
inline nlohmann::json libraryItem(long long id, const std::string& title, bool isImage = false,
                                  std::optional<int> assetType = std::nullopt) {
    nlohmann::json item = {{"id", id},
                           {"title", title},
                           {"is_image", isImage},
                           {"num_played", 3},
                           {"thumb", "http://127.0.0.1:1/thumb/" + std::to_string(id) + ".jpg"},
                           {"preview_video_url", "http://127.0.0.1:1/preview/" + std::to_string(id) + ".mp4"}};
    if (assetType) item["asset_type"] = *assetType;
    return item;
}

inline nlohmann::json libraryItems(int count, long long firstID = 1) {
    nlohmann::json items = nlohmann::json::array();
    for (int i = 0; i < count; ++i) items.push_back(libraryItem(firstID + i, "Item " + std::to_string(firstID + i)));
    return items;
}

// The requests of the log to `path`.
inline std::vector<LocalBackend::Request> requestsTo(const LocalBackend& backend, const std::string& path) {
    return backend.requestsTo(path);
}

} // namespace ov::test
