#pragma once
// LIST::QuorList<T>: a doubly linked list of counted handles behind the Container<T>
// interface, with its node, its iterator, and an in-place quicksort that relinks nodes.
// Thread-safety: one re-entrant lock per list guards the chain and the iterator registry;
// every operation but isEmpty and Release holds it, iterators step under it. isEmpty and
// inRange read an atomic field without the lock. `less` and `equal` run under the lock.

#include <atomic>
#include <cstdint>
#include <exception>

#include <quorvel/container/container.h>
#include <quorvel/container/iterator_steps.h>
#include <quorvel/platform/critical_sec.h>
#include <quorvel/platform/err_msg.h>
#include <quorvel/smart/smart_ptr.h>

namespace LIST {

template <class T>
class QuorList;
template <class T>
class QuorListIterator;

// Thrown by doSort when its balance counter reaches one of the list's sort limits.
class SortLimit_exception {};

template <class T>
class QuorListNode {
  public:
    QuorListNode(QuorListNode* before, const T& element) : prev(before), value(element) {}
    QuorListNode(const QuorListNode&) = delete;
    QuorListNode& operator=(const QuorListNode&) = delete;
    // Releases `value`; an exception from the element's destruction passes through.
    virtual ~QuorListNode() noexcept(false) = default;

    QuorListNode* prev;
    T value;  // the node's own counted reference
    QuorListNode* next = nullptr;
};

template <class T>
class QuorList : public CONTAINER::Container<T> {
  public:
    using Node = QuorListNode<T>;

    QuorList() : lock(CRITICAL_SEC_Quorvel::FactoryCriticalSecCreate()) {}

    // A list normally ends in Release, which leaves nothing here to free. A list deleted
    // directly (the delimiter set is held by an ordinary handle), or whose Release was
    // cut short by an exception, still owns its remaining nodes and perhaps its lock:
    // they are freed here. Every node is freed even when one element's destruction
    // throws; the first such exception is reported and thrown on afterwards.
    ~QuorList() noexcept(false) override;

    // Deletes the lock, removes every node from the head on, then deletes the list.
    // Runs only when nobody else can reach the list (last strong handle gone).
    void Release() override;
    void attach(T& element) override;
    bool detach(T& probe) override;
    bool discard(bool last) override;
    void clear() override;
    T pump(T& toPump) override;
    T pop(bool last) override;
    T find(T& probe) override;
    T peek(bool last) override;
    SMART_PTR_Quorvel::Smart_Ptr<CONTAINER::Iterator<T>> iterator() override;
    bool isEmpty() override { return head.load(std::memory_order_acquire) == nullptr; }

    // Called by iterator() with the lock held; the list must be owned by a strong handle
    // (std::logic_error otherwise; see selfHandle).
    virtual QuorListIterator<T>* makeIterator() { return new QuorListIterator<T>(*this); }
    // Strict order used by doSort: the object addresses, full pointer width.
    virtual bool less(T a, T b) {
        return reinterpret_cast<uintptr_t>(a.get()) < reinterpret_cast<uintptr_t>(b.get());
    }
    // Equality used by detach, pump and find (stored element first, probe second):
    // both handles refer to the same object.
    virtual bool equal(T a, T b) { return a.get() == b.get(); }
    // Ascending `less` order. Not stable. On reaching a sort limit: reports, throws
    // SortLimit_exception, leaves the list partly sorted and the iterators unmarked.
    virtual void doSort();

    // Limits of the sort's balance counter, one pair per instantiation. They can only be
    // reached with about 2^31 nodes; tests lower them for a moment to reach that path.
    // Not guarded: change them only while no list of this instantiation is sorting.
    static inline int32_t sortUpperLimit = INT32_MAX;
    static inline int32_t sortLowerLimit = INT32_MIN;

    static constexpr const wchar_t* releaseMessage = L"Got an exception.(QuorList<T>::Release())\n";
    static constexpr const wchar_t* detachMessage = L"Got an exception.(QuorList<T>::detach())\n";
    static constexpr const wchar_t* pumpMessage =
        L"Got an exception.(QuorList<T>::pump(T &toPump))\n";
    static constexpr const wchar_t* sortLimitMessage =
        L"Exceed upper limit.(QuorList<T>::doSort())\n";

  protected:
    Node* first() const { return head.load(std::memory_order_relaxed); }
    // The strong handle an iterator keeps the list alive by: one sharing the owner's
    // counter (std::logic_error when no Container_Ptr owns the list). A list held by
    // another kind of handle gives one sharing that handle's counter instead.
    virtual SMART_PTR_Quorvel::Smart_Ptr<QuorList<T>> selfHandle() {
        return this->template SelfHandle<QuorList<T>>();
    }

    CRITICAL_SEC_Quorvel::ICriticalSec* lock;  // owned; null once Release deleted it
    std::atomic<Node*> head{nullptr};          // guarded by lock; read unlocked by isEmpty
    Node* tail = nullptr;                      // guarded by lock
    QuorListIterator<T>* iterators = nullptr;  // registry of bound iterators; guarded by lock

  private:
    friend class QuorListIterator<T>;

    void markIterators();
    void unlink(Node* node);
    // The first node whose element is `equal` to the probe; null when none.
    Node* findNode(T& probe);
    // Deletes an unlinked node; an exception from it is reported and thrown on.
    static void destroyReporting(Node* node, const wchar_t* message);
    void sortRange(Node* rangeFirst, Node* rangeLast);
    void exchange(Node* a, Node* b, Node*& rangeFirst, Node*& rangeLast);
    [[noreturn]] static void sortLimitReached();
};

// Iterator over a QuorList; its steps follow the nodes' next and prev links. Position -1:
// before the first element, 0: on `cursor`, 1: after the last; at -1 and 1 `cursor` still
// names the end node that was passed.
template <class T>
class QuorListIterator : public CONTAINER::IteratorSteps<QuorListIterator<T>, T, QuorListNode<T>> {
  public:
    // Bound to `owner` (which must be owned by a strong handle), standing on its head.
    explicit QuorListIterator(QuorList<T>& owner)
        : list(owner.selfHandle()), listLock(owner.lock), cursor(owner.first()) {}
    QuorListIterator(const QuorListIterator&) = delete;
    QuorListIterator& operator=(const QuorListIterator&) = delete;
    // Leaves the list's registry under its lock; `list` is released after the lock is left.
    ~QuorListIterator() noexcept(false) override { this->leaveRegistry(); }

    static constexpr const wchar_t* preIncrementMessage =
        L"\u6709\u554f\u984c.(QuorListIterator<T>::operator ++ (void))\n";
    static constexpr const wchar_t* postIncrementMessage =
        L"\u6709\u554f\u984c.(QuorListIterator<T>::operator ++ (int))\n";
    static constexpr const wchar_t* preDecrementMessage =
        L"\u6709\u554f\u984c.(QuorListIterator<T>::operator -- (void))\n";
    static constexpr const wchar_t* postDecrementMessage =
        L"\u6709\u554f\u984c.(QuorListIterator<T>::operator -- (int))\n";

  protected:
    using Node = QuorListNode<T>;

    SMART_PTR_Quorvel::Smart_Ptr<QuorList<T>> list;  // keeps the list alive
    uint8_t invalidated = 0;                         // set by every change; cleared by rewind
    CRITICAL_SEC_Quorvel::ICriticalSec* listLock;    // the list's lock, not owned
    Node* cursor;                                    // null when the list was empty
    std::atomic<int32_t> position{0};  // guarded by listLock; read unlocked by inRange
    QuorListIterator* prev = nullptr;  // registry links, guarded by listLock
    QuorListIterator* next = nullptr;

  private:
    using Steps = CONTAINER::IteratorSteps<QuorListIterator<T>, T, QuorListNode<T>>;
    friend Steps;
    friend class QuorList<T>;

    Node* following(Node* node) const { return node->next; }
    Node* preceding(Node* node) const { return node->prev; }
    Node* ownerFirst() const { return list->first(); }
    Node* ownerLast() const { return list->tail; }
    CRITICAL_SEC_Quorvel::ICriticalSec* ownerLock() const { return listLock; }
    QuorListIterator*& ownerRegistry() const { return list->iterators; }
};

// ---- QuorList -------------------------------------------------------------------

template <class T>
QuorList<T>::~QuorList() noexcept(false) {
    std::exception_ptr firstFailure;
    while (Node* node = first()) {
        unlink(node);
        try {
            delete node;
        } catch (...) {
            if (!firstFailure) {
                firstFailure = std::current_exception();
            }
        }
    }
    delete lock;
    if (firstFailure) {
        ERRMSG_Quorvel::TheErrMsgCenter->ShowMsg(releaseMessage);
        std::rethrow_exception(firstFailure);
    }
}

template <class T>
void QuorList<T>::Release() {
    delete lock;
    lock = nullptr;
    try {
        while (Node* node = first()) {
            unlink(node);
            delete node;
        }
    } catch (...) {
        // The list stays, without lock and partly emptied; deleting it frees the rest.
        ERRMSG_Quorvel::TheErrMsgCenter->ShowMsg(releaseMessage);
        throw;
    }
    delete this;
}

template <class T>
void QuorList<T>::attach(T& element) {
    CRITICAL_SEC_Quorvel::CriticalSecHamdle hold(lock);
    Node* node = new Node(tail, element);
    if (tail == nullptr) {
        head.store(node, std::memory_order_release);
    } else {
        tail->next = node;
    }
    tail = node;
    markIterators();
}

template <class T>
bool QuorList<T>::detach(T& probe) {
    CRITICAL_SEC_Quorvel::CriticalSecHamdle hold(lock);
    Node* node = findNode(probe);
    if (node == nullptr) {
        return false;
    }
    unlink(node);
    markIterators();  // before the element goes: should it throw, no iterator keeps the node
    destroyReporting(node, detachMessage);
    return true;
}

template <class T>
bool QuorList<T>::discard(bool last) {
    CRITICAL_SEC_Quorvel::CriticalSecHamdle hold(lock);
    Node* node = last ? tail : first();
    if (node == nullptr) {
        return false;
    }
    unlink(node);
    markIterators();  // before the element goes, as in detach
    delete node;
    return true;
}

template <class T>
void QuorList<T>::clear() {
    CRITICAL_SEC_Quorvel::CriticalSecHamdle hold(lock);
    if (first() != nullptr) {
        markIterators();
    }
    while (Node* node = first()) {
        unlink(node);
        delete node;
    }
}

template <class T>
T QuorList<T>::pump(T& toPump) {
    CRITICAL_SEC_Quorvel::CriticalSecHamdle hold(lock);
    Node* node = findNode(toPump);
    if (node == nullptr) {
        return T();
    }
    T found(node->value);
    markIterators();
    unlink(node);
    destroyReporting(node, pumpMessage);
    return found;
}

template <class T>
T QuorList<T>::pop(bool last) {
    CRITICAL_SEC_Quorvel::CriticalSecHamdle hold(lock);
    Node* node = last ? tail : first();
    if (node == nullptr) {
        return T();
    }
    markIterators();
    T popped(node->value);
    unlink(node);
    delete node;
    return popped;
}

template <class T>
T QuorList<T>::find(T& probe) {
    CRITICAL_SEC_Quorvel::CriticalSecHamdle hold(lock);
    Node* node = findNode(probe);
    return node == nullptr ? T() : T(node->value);
}

template <class T>
T QuorList<T>::peek(bool last) {
    CRITICAL_SEC_Quorvel::CriticalSecHamdle hold(lock);
    Node* node = last ? tail : first();
    return node == nullptr ? T() : T(node->value);
}

template <class T>
SMART_PTR_Quorvel::Smart_Ptr<CONTAINER::Iterator<T>> QuorList<T>::iterator() {
    CRITICAL_SEC_Quorvel::CriticalSecHamdle hold(lock);
    QuorListIterator<T>* made = makeIterator();
    QuorListIterator<T>::joinRegistry(iterators, made);
    // Should the handle's package fail to allocate, the iterator is deleted and its
    // destructor takes it out of the registry again (the lock is re-entrant).
    return SMART_PTR_Quorvel::Smart_Ptr<CONTAINER::Iterator<T>>(made);
}

template <class T>
void QuorList<T>::doSort() {
    CRITICAL_SEC_Quorvel::CriticalSecHamdle hold(lock);
    if (first() == nullptr) {
        return;
    }
    sortRange(first(), tail);
    markIterators();
}

template <class T>
void QuorList<T>::markIterators() {
    QuorListIterator<T>::markAll(iterators);
}

template <class T>
void QuorList<T>::unlink(Node* node) {
    if (node->prev != nullptr) {
        node->prev->next = node->next;
    }
    if (node->next != nullptr) {
        node->next->prev = node->prev;
    }
    if (node == first()) {
        head.store(node->next, std::memory_order_release);
    }
    if (node == tail) {
        tail = node->prev;
    }
}

template <class T>
typename QuorList<T>::Node* QuorList<T>::findNode(T& probe) {
    for (Node* node = first(); node != nullptr; node = node->next) {
        if (equal(node->value, probe)) {  // may be overridden: runs under the list's lock
            return node;
        }
    }
    return nullptr;
}

template <class T>
void QuorList<T>::destroyReporting(Node* node, const wchar_t* message) {
    try {
        delete node;
    } catch (...) {
        ERRMSG_Quorvel::TheErrMsgCenter->ShowMsg(message);
        throw;
    }
}

template <class T>
void QuorList<T>::sortLimitReached() {
    ERRMSG_Quorvel::TheErrMsgCenter->ShowMsg(sortLimitMessage);
    throw SortLimit_exception();
}

// Quicksort over the nodes from `rangeFirst` to `rangeLast`, moving nodes, never elements. The
// pivot starts under the left cursor; the direction says which cursor moves (-1: the
// right one, towards the pivot). b counts left moves minus right moves, so when the
// cursors meet at the pivot's final node m it is (nodes left of m) - (nodes right of m).
// The shorter side is sorted recursively, the longer one by the loop: depth O(log n).
template <class T>
void QuorList<T>::sortRange(Node* rangeFirst, Node* rangeLast) {
    while (rangeFirst != rangeLast) {
        int32_t b = 0;
        Node* left = rangeFirst;
        Node* right = rangeLast;
        int direction = -1;
        while (left != right) {
            if (less(left->value, right->value)) {  // may be overridden: runs under the lock
                if (direction == 1) {
                    left = left->next;
                    if (++b == sortUpperLimit) {
                        sortLimitReached();
                    }
                } else {
                    right = right->prev;
                    if (--b == sortLowerLimit) {
                        sortLimitReached();
                    }
                }
            } else {
                exchange(left, right, rangeFirst, rangeLast);
                Node* cameFromRight = right;  // the cursors keep their places
                right = left;
                left = cameFromRight;
                if (direction == 1) {
                    right = right->prev;
                    --b;
                } else {
                    left = left->next;
                    ++b;
                }
                direction = -direction;
            }
        }
        Node* m = left;
        if (b >= 0) {
            if (m != rangeLast) {
                sortRange(m->next, rangeLast);
            }
            rangeLast = m->prev;
        } else {
            if (m != rangeFirst) {
                sortRange(rangeFirst, m->prev);
            }
            rangeFirst = m->next;
        }
    }
}

// Exchanges the places of a (left) and b (right) in the chain, adjacent or not, and
// keeps head, tail and the range ends naming the nodes now at those places.
template <class T>
void QuorList<T>::exchange(Node* a, Node* b, Node*& rangeFirst, Node*& rangeLast) {
    Node* n = b->next;
    Node* p = a->prev;
    if (b == a->next) {
        b->next = a;
    } else {
        b->next = a->next;
        b->next->prev = b;
    }
    a->next = n;
    if (n != nullptr) {
        n->prev = a;
    }
    if (a == b->prev) {
        a->prev = b;
    } else {
        a->prev = b->prev;
        a->prev->next = a;
    }
    b->prev = p;
    if (p != nullptr) {
        p->next = b;
    }
    if (a == first()) {
        head.store(b, std::memory_order_release);
    }
    if (a == rangeFirst) {
        rangeFirst = b;
    }
    if (b == tail) {
        tail = a;
    }
    if (b == rangeLast) {
        rangeLast = a;
    }
}

}  // namespace LIST
