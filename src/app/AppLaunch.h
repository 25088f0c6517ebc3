#pragma once

namespace ov {

// The launch steps every later one relies on, run once on the main thread before anything is
// shown, recorded or uploaded.
class AppLaunch final {
public:
    AppLaunch() = delete;

    // Selects the application's string table, restores the signed-in user, makes the analytics
    // tracker name that user as its visitor, and resumes the tracker's periodic timer.
    static void startServices();
};

} // namespace ov
