#pragma once

#include <sys/types.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace ov::test {

// The application's own executable (build/src/orbel-video) as a child process, with an
// environment of the test's choosing added to the test's own and its output in a log file.
// Ended with SIGTERM, as a user's session ends it, when the object goes.
class ApplicationProcess {
public:
    ApplicationProcess(const std::map<std::string, std::string>& environment, const std::filesystem::path& log,
                       const std::vector<std::string>& arguments = {});
    ~ApplicationProcess();
    ApplicationProcess(const ApplicationProcess&) = delete;
    ApplicationProcess& operator=(const ApplicationProcess&) = delete;

    bool isRunning() const;
    pid_t pid() const { return pid_; }
    // Asks it to quit (SIGTERM) and answers its exit status (-1 when it did not exit by itself).
    int stop();
    // Waits for it to end by itself and answers its exit status (-1 when it did not exit by
    // itself or was still running after `timeoutSeconds` and was killed).
    int wait(int timeoutSeconds = 30);

private:
    pid_t pid_ = -1;
};

// The text of a file (an application's log), empty when it cannot be read.
std::string readText(const std::filesystem::path& file);

} // namespace ov::test
