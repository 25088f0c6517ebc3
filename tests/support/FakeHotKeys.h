#pragma once

#include "platform/KeyboardShortcuts.h"

#include <functional>
#include <map>
#include <memory>
#include <set>

namespace ov::test {

// The X server as the hot-key registry sees it: what is grabbed now, combinations another
// application holds, and typing.
struct FakeHotKeyServer {
    std::map<int, platform::KeyCombination> grabbed;
    std::set<std::uint32_t> heldElsewhere; // keysyms another client grabbed
    std::function<void(int, platform::HotKeyGrabber::Event)> deliver;

    bool has(platform::KeyCombination combination) const {
        for (const auto& [id, grab] : grabbed)
            if (grab == combination) return true;
        return false;
    }
    // The key goes down, then up: the client that grabbed it gets both.
    void type(platform::KeyCombination combination) {
        press(combination, platform::HotKeyGrabber::Event::pressed);
        press(combination, platform::HotKeyGrabber::Event::released);
    }
    void press(platform::KeyCombination combination, platform::HotKeyGrabber::Event event) {
        for (const auto& [id, grab] : std::map<int, platform::KeyCombination>(grabbed)) {
            if (grab == combination) deliver(id, event);
        }
    }

    // A registry on this server and the given user defaults.
    std::unique_ptr<platform::KeyboardShortcuts> makeShortcuts(platform::UserDefaults& defaults) {
        return std::make_unique<platform::KeyboardShortcuts>(
            [this](std::function<void(int, platform::HotKeyGrabber::Event)> handler) {
                deliver = std::move(handler);
                return std::make_unique<Grabber>(*this);
            },
            defaults);
    }

private:
    class Grabber final : public platform::KeyboardShortcuts::Grabber {
    public:
        explicit Grabber(FakeHotKeyServer& server) : server_(server) {}
        platform::GrabResult grab(int id, platform::KeyCombination combination) override {
            server_.grabbed.erase(id);
            if (server_.heldElsewhere.count(combination.keysym)) return platform::GrabResult::alreadyGrabbed;
            server_.grabbed[id] = combination;
            return platform::GrabResult::grabbed;
        }
        void ungrab(int id) override { server_.grabbed.erase(id); }

    private:
        FakeHotKeyServer& server_;
    };
};

} // namespace ov::test
