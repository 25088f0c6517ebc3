#pragma once

#include <algorithm>
#include <cstddef>
#include <exception>
#include <functional>
#include <optional>
#include <type_traits>
#include <vector>

namespace ov::Tessakit {

// Removes the elements at the given indices (each inside the array, each once); the highest
// index goes first so earlier removals don't shift later ones.
template <typename T> void removeAtIndices(std::vector<T>& array, std::vector<std::size_t> indices) {
    std::sort(indices.begin(), indices.end(), std::greater<>());
    for (auto index : indices) {
        array.erase(array.begin() + static_cast<std::ptrdiff_t>(index));
    }
}

// Removes and returns the first element equal to `value`; none (and no change) when there is none.
template <typename T> std::optional<T> removeFirstEqual(std::vector<T>& array, const T& value) {
    auto it = std::find(array.begin(), array.end(), value);
    if (it == array.end()) {
        return std::nullopt;
    }
    T removed = std::move(*it);
    array.erase(it);
    return removed;
}

// For each value in order, removes its first equal element; values with none are ignored.
template <typename T> void removeElements(std::vector<T>& array, const std::vector<T>& values) {
    for (const auto& value : values) {
        removeFirstEqual(array, value);
    }
}

// Calls `body(index, element)` for every element; an element whose call throws is skipped.
template <typename T, typename Body> void forEachWithIndex(const std::vector<T>& array, Body body) {
    for (std::size_t i = 0; i < array.size(); ++i) {
        try {
            body(i, array[i]);
        } catch (const std::exception&) {}
    }
}

// The results of `transform(index, element)` in order; an element whose call throws adds nothing.
template <typename T, typename Transform> auto mapWithIndex(const std::vector<T>& array, Transform transform)
    -> std::vector<std::invoke_result_t<Transform, std::size_t, const T&>> {
    std::vector<std::invoke_result_t<Transform, std::size_t, const T&>> results;
    results.reserve(array.size());
    forEachWithIndex(array, [&](std::size_t i, const T& element) { results.push_back(transform(i, element)); });
    return results;
}

// Calls `body(index, element&)` on each element in place; a throwing call is skipped.
template <typename T, typename Body> void updateEachWithIndex(std::vector<T>& array, Body body) {
    for (std::size_t i = 0; i < array.size(); ++i) {
        try {
            body(i, array[i]);
        } catch (const std::exception&) {}
    }
}

template <typename T> std::optional<T> elementAtSafeIndex(const std::vector<T>& array, std::size_t index) {
    return index < array.size() ? std::optional<T>(array[index]) : std::nullopt;
}

// Moves the element at `from` to `to` when both are valid indices; false (no change) otherwise.
template <typename T> bool moveElement(std::vector<T>& array, std::size_t from, std::size_t to) {
    if (from >= array.size() || to >= array.size()) {
        return false;
    }
    T element = std::move(array[from]);
    array.erase(array.begin() + static_cast<std::ptrdiff_t>(from));
    array.insert(array.begin() + static_cast<std::ptrdiff_t>(to), std::move(element));
    return true;
}

template <typename T> T sum(const std::vector<T>& array) {
    T total{0};
    for (const auto& v : array) {
        total += v;
    }
    return total;
}

template <typename T> T average(const std::vector<T>& array) {
    static_assert(std::is_floating_point_v<T>);
    return array.empty() ? T{0} : sum(array) / static_cast<T>(array.size());
}

} // namespace ov::Tessakit
