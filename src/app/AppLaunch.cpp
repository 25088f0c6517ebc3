#include "app/AppLaunch.h"

#include "Tessakit/Localized.h"
#include "backend/UserManager.h"
#include "foundation/DispatchTimer.h"
#include "foundation/EventTracker.h"

namespace ov {

void AppLaunch::startServices() {
    // From here on every text comes from the application's own table.
    Tessakit::localised = {Tessakit::applicationTableName, "", ""};
    UserManager::shared();
    EventTracker::setVisitorIdProvider(&UserManager::signedInUserID);
    EventTracker::shared().timer->resume();
}

} // namespace ov
