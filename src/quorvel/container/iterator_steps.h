#pragma once
// CONTAINER::IteratorSteps: the one step table, rewind and registry handling behind the
// list's and the trees' iterators (a CRTP base between Iterator<T> and the iterator class).
// Thread-safety: steps, rewind and leaving the registry run under the container's lock;
// joining the registry and marking its iterators expect the caller to hold that lock.

#include <atomic>
#include <cstdint>

#include <quorvel/container/container.h>
#include <quorvel/platform/critical_sec.h>
#include <quorvel/platform/err_msg.h>

namespace CONTAINER {

// Derived, the iterator class itself, keeps every field (so each iterator keeps its own
// field names, types and order) and befriends this base, which reads them:
//   invalidated      changed mark: set by markAll, cleared by rewind
//   cursor           Node*, null when the container was empty when positioned
//   position         std::atomic<int32_t>: -1 before the first element, 0 on `cursor`,
//                    1 after the last; at -1 and 1 `cursor` still names the end passed
//   prev, next       Derived*, links of the container's registry
// and these hooks, all called with the container's lock held (except ownerLock):
//   Node* following(Node*), Node* preceding(Node*)   the neighbours, null at an end
//   Node* ownerFirst(), Node* ownerLast()             the container's end nodes
//   CRITICAL_SEC_Quorvel::ICriticalSec* ownerLock()   the container's lock
//   Derived*& ownerRegistry()                         head of the container's registry
// plus the four static message texts preIncrementMessage, postIncrementMessage,
// preDecrementMessage and postDecrementMessage, reported for an impossible position.
// The base adds no virtual operation: the slots stay those of Iterator<T>.
template <class Derived, class T, class Node>
class IteratorSteps : public Iterator<T> {
  public:
    using Ret = IteratorRet<T>;

    void lock() override { self().ownerLock()->Enter(); }
    void unlock() override { self().ownerLock()->Leave(); }
    bool inRange() override { return where() == 0; }
    Ret current() override;
    Ret operator++() override {
        return step(Direction::forward, Delivery::afterMoving, Derived::preIncrementMessage);
    }
    Ret operator++(int) override {
        return step(Direction::forward, Delivery::beforeMoving, Derived::postIncrementMessage);
    }
    Ret operator--() override {
        return step(Direction::backward, Delivery::afterMoving, Derived::preDecrementMessage);
    }
    Ret operator--(int) override {
        return step(Direction::backward, Delivery::beforeMoving, Derived::postDecrementMessage);
    }
    void rewind(char which) override;

  protected:
    IteratorSteps() = default;

    // Puts `made` at the head of a container's registry.
    static void joinRegistry(Derived*& head, Derived* made);
    // Sets the changed mark of every iterator in a registry.
    static void markAll(Derived* head);
    // Under the container's lock, takes this iterator out of its registry (moving the
    // head on when it was the head). Called by the derived destructor, so that the
    // container's handle is released only after the lock has been left.
    void leaveRegistry();

  private:
    enum class Direction { forward, backward };
    enum class Delivery { afterMoving, beforeMoving };  // prefix and postfix steps

    Derived& self() { return static_cast<Derived&>(*this); }
    // Status 2 or 1 when the iterator cannot step at all, else 0.
    uint8_t blocked() {
        if (self().invalidated) {
            return ITERATOR_CHANGED;
        }
        return self().cursor == nullptr ? ITERATOR_NO_CURRENT : ITERATOR_DELIVERED;
    }
    int32_t where() { return self().position.load(std::memory_order_relaxed); }
    void moveTo(int32_t to) { self().position.store(to, std::memory_order_relaxed); }
    Ret step(Direction way, Delivery delivery, const wchar_t* badPositionMessage);
    bool moveOn(Direction way, int32_t ahead);
    static Ret reportBadPosition(const wchar_t* message) {
        ERRMSG_Quorvel::TheErrMsgCenter->ShowMsg(message);
        return Ret(ITERATOR_DELIVERED);
    }
};

template <class Derived, class T, class Node>
typename IteratorSteps<Derived, T, Node>::Ret IteratorSteps<Derived, T, Node>::current() {
    CRITICAL_SEC_Quorvel::CriticalSecHamdle hold(self().ownerLock());
    if (uint8_t status = blocked()) {
        return Ret(status);
    }
    // Only position 0 stands on an element; any other value delivers nothing.
    return where() == 0 ? Ret(self().cursor->value) : Ret(ITERATOR_BEYOND_END);
}

// One cell of the step table. The backward steps mirror the forward ones: moving forward,
// position -1 lies behind the iterator and 1 ahead of it; moving backward, the reverse.
// From behind, a step comes back onto `cursor`; ahead, nothing is left; on `cursor`, it
// moves to the neighbour, or ahead when there is none.
template <class Derived, class T, class Node>
typename IteratorSteps<Derived, T, Node>::Ret IteratorSteps<Derived, T, Node>::step(
    Direction way, Delivery delivery, const wchar_t* badPositionMessage) {
    CRITICAL_SEC_Quorvel::CriticalSecHamdle hold(self().ownerLock());
    if (uint8_t status = blocked()) {
        return Ret(status);
    }
    const int32_t behind = way == Direction::forward ? -1 : 1;
    const int32_t ahead = -behind;
    const int32_t at = where();
    if (at == behind) {
        moveTo(0);
        return delivery == Delivery::afterMoving ? Ret(self().cursor->value)
                                                 : Ret(ITERATOR_BEYOND_END);
    }
    if (at == ahead) {
        return Ret(ITERATOR_BEYOND_END);
    }
    if (at != 0) {
        return reportBadPosition(badPositionMessage);
    }
    if (delivery == Delivery::beforeMoving) {
        Ret delivered(self().cursor->value);
        moveOn(way, ahead);
        return delivered;
    }
    return moveOn(way, ahead) ? Ret(self().cursor->value) : Ret(ITERATOR_BEYOND_END);
}

// From position 0 onto the neighbour in `way`; without one, to position `ahead`.
// True when `cursor` moved.
template <class Derived, class T, class Node>
bool IteratorSteps<Derived, T, Node>::moveOn(Direction way, int32_t ahead) {
    Derived& it = self();
    Node* neighbour = way == Direction::forward ? it.following(it.cursor) : it.preceding(it.cursor);
    if (neighbour == nullptr) {
        moveTo(ahead);
        return false;
    }
    it.cursor = neighbour;
    return true;
}

template <class Derived, class T, class Node>
void IteratorSteps<Derived, T, Node>::rewind(char which) {
    Derived& it = self();
    CRITICAL_SEC_Quorvel::CriticalSecHamdle hold(it.ownerLock());
    it.cursor = which == 1 ? it.ownerFirst() : it.ownerLast();
    it.invalidated = false;
    moveTo(0);
}

template <class Derived, class T, class Node>
void IteratorSteps<Derived, T, Node>::joinRegistry(Derived*& head, Derived* made) {
    made->next = head;
    if (head != nullptr) {
        head->prev = made;
    }
    head = made;
}

template <class Derived, class T, class Node>
void IteratorSteps<Derived, T, Node>::markAll(Derived* head) {
    for (Derived* it = head; it != nullptr; it = it->next) {
        it->invalidated = true;
    }
}

template <class Derived, class T, class Node>
void IteratorSteps<Derived, T, Node>::leaveRegistry() {
    Derived& it = self();
    CRITICAL_SEC_Quorvel::CriticalSecHamdle hold(it.ownerLock());
    if (it.prev != nullptr) {
        it.prev->next = it.next;
    } else if (it.ownerRegistry() == &it) {
        it.ownerRegistry() = it.next;
    }
    if (it.next != nullptr) {
        it.next->prev = it.prev;
    }
}

}  // namespace CONTAINER
