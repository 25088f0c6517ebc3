/*
 * Keeps a mutex-guarded map from type names to factories and builds widgets from it on request.
 */
#include "platform/ui/ViewRegistry.h"

namespace ov::platform {

ViewRegistry& ViewRegistry::shared() {
    static ViewRegistry registry;
    return registry;
}

void ViewRegistry::registerFactory(const std::string& typeName, Factory factory) {
    std::lock_guard lock(mutex_);
    // Registering a name again replaces its earlier factory.
    factories_[typeName] = std::move(factory);
}

bool ViewRegistry::contains(const std::string& typeName) const {
    std::lock_guard lock(mutex_);
    return factories_.count(typeName) != 0;
}

QWidget* ViewRegistry::make(const std::string& typeName) const {
    Factory factory;
    {
        std::lock_guard lock(mutex_);
        auto it = factories_.find(typeName);
        if (it == factories_.end()) {
            return nullptr;
        }
        // Copied out so that the factory runs unlocked: one that calls back into the registry
        // would otherwise block on this non-recursive mutex.
        factory = it->second;
    }
    return factory();
}

} // namespace ov::platform
