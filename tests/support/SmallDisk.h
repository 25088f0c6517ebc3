#pragma once

#include <sys/mount.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

namespace ov::test {

// A small file system of its own (tmpfs) at `at`, to be filled up: what a full disk does to the
// files on it. Mounting needs the right to (the tests' container has it); a test skips without.
class SmallDisk {
public:
    SmallDisk(const std::filesystem::path& at, const char* size) : path_(at) {
        std::filesystem::create_directories(at);
        const std::string options = std::string("size=") + size;
        if (::mount("tmpfs", at.c_str(), "tmpfs", 0, options.c_str()) == 0) {
            mounted_ = true;
        } else {
            error_ = std::strerror(errno);
        }
    }
    ~SmallDisk() {
        if (mounted_) {
            ::umount2(path_.c_str(), MNT_DETACH);
        }
    }
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;
    bool mounted() const { return mounted_; }
    // Room is made on it (the user frees space).
    bool grow(const char* size) {
        const std::string options = std::string("size=") + size;
        return ::mount("tmpfs", path_.c_str(), "tmpfs", MS_REMOUNT, options.c_str()) == 0;
    }
    // Takes every byte left: a file that grows until the disk refuses more.
    void fill() const {
        std::ofstream out(path_ / ".filler", std::ios::binary);
        const std::string block(4096, 'x');
        while (out.write(block.data(), static_cast<std::streamsize>(block.size()))) {}
    }
    const std::string& error() const { return error_; }

private:
    std::filesystem::path path_;
    bool mounted_ = false;
    std::string error_;
};

} // namespace ov::test
