#pragma once

#include <QWidget>

#include <functional>
#include <map>
#include <mutex>
#include <string>

namespace ov::platform {

// Stands in for interface files: each view or controller that other code creates by name
// registers a factory under its type name ("RecordingOptionsView"), and `make` builds it in code.
class ViewRegistry final {
public:
    using Factory = std::function<QWidget*()>;

    static ViewRegistry& shared();

    void registerFactory(const std::string& typeName, Factory factory);
    bool contains(const std::string& typeName) const;
    // A new view of that type, or nullptr when none is registered.
    QWidget* make(const std::string& typeName) const;

private:
    mutable std::mutex mutex_;
    std::map<std::string, Factory> factories_;
};

} // namespace ov::platform
