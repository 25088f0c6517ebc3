#pragma once

#include "platform/objectstore/HttpExchange.h"
#include "platform/objectstore/S3Client.h"
#include "support/TestSupport.h"

#include <nlohmann/json.hpp>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>

namespace ov::test {

// The shared local object store of the test run (tests/services/objectstore.sh): a fresh
// bucket per test, faults and the operation log scoped to that bucket.
class LocalObjectStore {
public:
    static bool available() { return std::getenv("OV_TEST_S3_ENDPOINT") != nullptr; }
    static std::string endpoint() {
        const char* value = std::getenv("OV_TEST_S3_ENDPOINT");
        return value ? value : "";
    }

    static platform::AwsCredentials testCredentials() {
        const char* key = std::getenv("OV_TEST_S3_ACCESS_KEY");
        const char* secret = std::getenv("OV_TEST_S3_SECRET_KEY");
        return {key ? key : "S3RVER", secret ? secret : "S3RVER", {}, {}};
    }

    static platform::S3ClientConfiguration configuration() {
        platform::S3ClientConfiguration configuration;
        configuration.endpoint = endpoint();
        configuration.retryBaseDelay = std::chrono::milliseconds(20);
        return configuration;
    }

    // A client of the store with the tests' credentials.
    static std::unique_ptr<platform::S3Client> makeClient() {
        return std::make_unique<platform::S3Client>(
            configuration(), std::make_shared<platform::StaticCredentialsProvider>(testCredentials()));
    }

    // Makes a bucket that no other test uses.
    static std::string makeBucket() {
        static std::atomic<int> counter{0};
        std::random_device random;
        const std::string name = "ovt-" + std::to_string(random() % 1000000000) + "-" + std::to_string(counter++);
        auto created = makeClient()->createBucket(name);
        if (auto* error = created.error()) throw std::runtime_error(error->description());
        return name;
    }

    // Adds a fault, e.g. {"op": "UploadPart", "part": 2, "times": 5, "status": 500}.
    static void inject(const std::string& bucket, nlohmann::json fault) {
        fault["bucket"] = bucket;
        platform::HttpExchangeRequest request;
        request.method = "POST";
        request.url = endpoint() + "/__ov/faults";
        request.body = fault.dump();
        request.headers["content-type"] = "application/json";
        platform::performHttpExchange(request);
    }

    // Credentials for `identityId` from the store's identity service live `seconds` (an hour
    // otherwise).
    static void setIdentityLifetime(const std::string& identityId, double seconds) {
        platform::HttpExchangeRequest request;
        request.method = "POST";
        request.url = endpoint() + "/__ov/identity-lifetime";
        request.body = nlohmann::json{{"identityId", identityId}, {"seconds", seconds}}.dump();
        request.headers["content-type"] = "application/json";
        platform::performHttpExchange(request);
    }

    // The bucket's operations in order: {"op", "key", "part", "uploadId", "size", "status"}.
    static nlohmann::json log(const std::string& bucket) {
        platform::HttpExchangeRequest request;
        request.method = "GET";
        request.url = endpoint() + "/__ov/log?bucket=" + bucket;
        auto answer = platform::performHttpExchange(request);
        return nlohmann::json::parse(answer->body);
    }

    static int count(const nlohmann::json& log, const std::string& op) {
        int n = 0;
        for (const auto& entry : log) n += entry["op"] == op ? 1 : 0;
        return n;
    }

    // A file of `size` pseudo-random bytes.
    static std::filesystem::path writeRandomFile(const std::filesystem::path& dir, std::size_t size) {
        const std::string data = pseudoRandomBytes(size, size);
        const auto path = dir / "chunk.mp4";
        std::ofstream(path, std::ios::binary).write(data.data(), static_cast<std::streamsize>(data.size()));
        return path;
    }
};

} // namespace ov::test
