#include "app/AppLaunch.h"

#include "Tessakit/Localized.h"
#include "backend/UserManager.h"
#include "foundation/DispatchTimer.h"
#include "foundation/EventTracker.h"

namespace ov {

void AppLaunch::selectStringTable() { Tessakit::localised = {Tessakit::applicationTableName, "", ""}; }

void AppLaunch::startAnalytics() {
    UserManager::shared(); // the signed-in user is restored before the tracker names it
    EventTracker::setVisitorIdProvider(&UserManager::signedInUserID);
    auto& timer = *EventTracker::shared().timer;
    if (timer.state() != DispatchTimer::State::resumed) {
        timer.resume();
    }
}

} // namespace ov
