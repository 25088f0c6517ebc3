#pragma once

#include "pickers/AudioPreview.h"
#include "pickers/MusicPickers.h"
#include "templates/MusicPickers.h"

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace ov::test {

// Players that play nothing: each records what the screens asked of it, and the test says when
// its track is ready.
class FakePreviewPlayers {
public:
    struct Record {
        std::string url;
        bool alive = true;
        bool playing = false;
        double volume = 1;
        double time = 0;
        double duration = std::numeric_limits<double>::quiet_NaN();
        AudioPreviewPlayer* player = nullptr;
    };

    std::vector<std::shared_ptr<Record>> made;

    std::unique_ptr<AudioPreviewPlayer> make(const std::string& url) {
        auto record = std::make_shared<Record>();
        record->url = url;
        made.push_back(record);
        return std::make_unique<Player>(record);
    }
    // The newest player still alive, or null.
    std::shared_ptr<Record> current() const {
        for (auto it = made.rbegin(); it != made.rend(); ++it) {
            if ((*it)->alive) return *it;
        }
        return nullptr;
    }
    int aliveCount() const {
        int count = 0;
        for (const auto& r : made) count += r->alive ? 1 : 0;
        return count;
    }
    // The track of `record` has loaded.
    static void ready(Record& record) {
        if (record.alive && record.player->onReadyToPlay) record.player->onReadyToPlay();
    }

private:
    class Player final : public AudioPreviewPlayer {
    public:
        explicit Player(std::shared_ptr<Record> record) : record_(std::move(record)) { record_->player = this; }
        ~Player() override {
            record_->alive = false;
            record_->playing = false;
            record_->player = nullptr;
        }
        void play() override { record_->playing = true; }
        void pause() override { record_->playing = false; }
        bool isPlaying() const override { return record_->playing; }
        void setVolume(double volume) override { record_->volume = volume; }
        double volume() const override { return record_->volume; }
        double currentTime() const override { return record_->time; }
        double duration() const override { return record_->duration; }

    private:
        std::shared_ptr<Record> record_;
    };
};

// Puts the music screens' players and factories back as they were when it goes.
class MusicScreensScope {
public:
    MusicScreensScope() : environment_(AudioPreviewEnvironment::shared()), factories_(musicPickerFactories()) {
        registerMusicPickers();
    }
    ~MusicScreensScope() {
        AudioPreviewEnvironment::shared() = environment_;
        musicPickerFactories() = factories_;
    }
    MusicScreensScope(const MusicScreensScope&) = delete;
    MusicScreensScope& operator=(const MusicScreensScope&) = delete;

    // Fake players and a length read from `lengths` (none for an address not in it).
    void useFakes(FakePreviewPlayers& players, std::function<std::optional<double>(const std::string&)> lengths) {
        AudioPreviewEnvironment::shared().makePlayer = [&players](const std::string& url) { return players.make(url); };
        AudioPreviewEnvironment::shared().readDuration = std::move(lengths);
    }

private:
    AudioPreviewEnvironment environment_;
    MusicPickerFactories factories_;
};

} // namespace ov::test
