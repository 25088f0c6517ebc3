#pragma once

namespace ov {

// Launch steps of the services below the shell, run once on the main thread (see AppDelegate).
class AppLaunch final {
public:
    AppLaunch() = delete;

    // From here on every text comes from the application's own string table.
    static void selectStringTable();
    // The signed-in user is restored, the analytics tracker names that user as its visitor, and
    // its periodic timer runs.
    static void startAnalytics();
};

} // namespace ov
