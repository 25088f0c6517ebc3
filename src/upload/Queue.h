#pragma once

#include <memory>
#include <optional>
#include <utility>

namespace ov {

// One link of a `Queue`.
template <typename T> struct Node {
    explicit Node(T value) : element(std::move(value)) {}
    Node(const Node&) = delete;
    Node& operator=(const Node&) = delete;
    // Frees the successors one after the other, so a long chain is never freed by recursion.
    ~Node() {
        auto successor = std::move(next);
        while (successor) {
            successor = std::move(successor->next);
        }
    }

    T element;
    std::unique_ptr<Node> next;
};

// A first-in first-out list with constant-time enqueue and dequeue.
template <typename T> class Queue {
public:
    Queue() = default;
    Queue(const Queue&) = delete;
    Queue& operator=(const Queue&) = delete;
    Queue(Queue&& other) noexcept : head(std::move(other.head)), tail(std::exchange(other.tail, nullptr)) {}
    Queue& operator=(Queue&& other) noexcept {
        head = std::move(other.head);
        tail = std::exchange(other.tail, nullptr);
        return *this;
    }

    void enqueue(T value) {
        auto node = std::make_unique<Node<T>>(std::move(value));
        Node<T>* added = node.get();
        if (tail) {
            tail->next = std::move(node);
        } else {
            head = std::move(node);
        }
        tail = added;
    }

    // The oldest element, taken out; none from an empty queue.
    std::optional<T> dequeue() {
        if (!head) {
            return std::nullopt;
        }
        auto first = std::move(head);
        head = std::move(first->next);
        if (!head) {
            tail = nullptr;
        }
        return std::move(first->element);
    }

    bool isEmpty() const { return head == nullptr; }

    // Takes out the first element that `matches` accepts; false when there is none.
    template <typename Predicate> bool removeFirst(Predicate matches) {
        Node<T>* previous = nullptr;
        for (Node<T>* node = head.get(); node; previous = node, node = node->next.get()) {
            if (!matches(node->element)) {
                continue;
            }
            std::unique_ptr<Node<T>>& link = previous ? previous->next : head;
            auto removed = std::move(link);
            link = std::move(removed->next);
            if (tail == node) {
                tail = previous;
            }
            return true;
        }
        return false;
    }

    void removeAll() {
        head.reset();
        tail = nullptr;
    }

private:
    std::unique_ptr<Node<T>> head;
    Node<T>* tail = nullptr;
};

} // namespace ov
