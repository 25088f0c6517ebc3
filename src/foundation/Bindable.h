#pragma once

#include "platform/dispatch/MainQueue.h"

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace ov {

struct BindingOptions {
    long rawValue = 0;
    static constexpr long mainQueueRaw = 2;
    static BindingOptions mainQueue() { return BindingOptions{mainQueueRaw}; }
    bool contains(BindingOptions o) const { return (rawValue & o.rawValue) == o.rawValue; }
    bool operator==(const BindingOptions&) const = default;
};

namespace detail {
// Shared by Bindable and Bindables: stores each assignment and, with the main-queue option,
// delivers a copy of each present value on the main queue, in assignment order. The observers
// are read when the delivery runs, so an observer set after the assignment still gets it.
template <typename T, typename Derived> class BindableBase : public std::enable_shared_from_this<Derived> {
public:
    const std::optional<T>& value() const { return value_; }
    BindingOptions options() const { return options_; }

    void setValue(std::optional<T> newValue) {
        value_ = std::move(newValue);
        if (!options_.contains(BindingOptions::mainQueue()) || !value_) {
            return;
        }
        std::shared_ptr<Derived> self = this->shared_from_this();
        platform::MainQueue::async([self, copy = *value_] { self->deliver(copy); });
    }

protected:
    BindableBase(std::optional<T> initial, BindingOptions options) : value_(std::move(initial)), options_(options) {}

private:
    std::optional<T> value_;
    BindingOptions options_;
};
} // namespace detail

// An observable value with one observer. Make it with Bindable<T>::create (it must be owned by
// a shared_ptr, since a pending delivery keeps it alive).
template <typename T> class Bindable final : public detail::BindableBase<T, Bindable<T>> {
public:
    using Observer = std::function<void(const T&)>;

    static std::shared_ptr<Bindable> create(std::optional<T> initial = std::nullopt,
                                            BindingOptions options = BindingOptions::mainQueue()) {
        return std::shared_ptr<Bindable>(new Bindable(std::move(initial), options));
    }

    Observer observer; // set on the main thread; replaces any previous one

    void deliver(const T& v) {
        if (observer) {
            observer(v);
        }
    }

private:
    Bindable(std::optional<T> initial, BindingOptions options)
        : detail::BindableBase<T, Bindable<T>>(std::move(initial), options) {}
};

// An observable value with a list of observers, called in the order they were added.
template <typename T> class Bindables final : public detail::BindableBase<T, Bindables<T>> {
public:
    using Observer = std::function<void(const T&)>;

    static std::shared_ptr<Bindables> create(std::optional<T> initial = std::nullopt,
                                             BindingOptions options = BindingOptions::mainQueue()) {
        return std::shared_ptr<Bindables>(new Bindables(std::move(initial), options));
    }

    std::vector<Observer> observers;

    void deliver(const T& v) {
        auto current = observers; // an observer may add another while we call it
        for (auto& o : current) {
            if (o) {
                o(v);
            }
        }
    }

private:
    Bindables(std::optional<T> initial, BindingOptions options)
        : detail::BindableBase<T, Bindables<T>>(std::move(initial), options) {}
};

} // namespace ov
