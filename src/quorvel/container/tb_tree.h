#pragma once
// TBTREE::TB_tree<T>: an ordered binary search tree of counted handles behind the
// Container<T> interface, with its node and iterator; the threaded, AVL and combined
// variants inherit it virtually and override its structural operations (makeIterator..equal).
// Thread-safety: one re-entrant lock per tree, held by every interface operation but isEmpty
// and Release and by iterator steps; `less`/`equal` run under it and must not re-enter.

#include <atomic>
#include <cstdint>
#include <exception>

#include <quorvel/container/container.h>
#include <quorvel/container/iterator_steps.h>
#include <quorvel/platform/critical_sec.h>
#include <quorvel/platform/err_msg.h>
#include <quorvel/smart/smart_ptr.h>

namespace TBATREE {
template <class T>
class TBAtreeNode;
}  // namespace TBATREE

namespace TBTREE {

template <class T>
class TB_tree;
template <class T>
class TB_treeIterator;

// One element of the tree. Tree algorithms tell a missing child only by noLeftChild and
// noRightChild, which the threaded node overrides.
template <class T>
class TBtreeNode {
  public:
    TBtreeNode(TBtreeNode* parentNode, TBtreeNode* leftLink, T& element, TBtreeNode* rightLink)
        : parent(parentNode), value(element), left(leftLink), right(rightLink) {}
    // The same, taking the element's reference over (`element` is left null); for a T that
    // has a take-over constructor.
    TBtreeNode(TBtreeNode* parentNode, TBtreeNode* leftLink, T& element, TBtreeNode* rightLink,
               SMART_PTR_Quorvel::TakeOver tag)
        : parent(parentNode), value(element, tag), left(leftLink), right(rightLink) {}
    TBtreeNode(const TBtreeNode&) = delete;
    TBtreeNode& operator=(const TBtreeNode&) = delete;
    // Releases `value`; an exception from the element's destruction passes through.
    virtual ~TBtreeNode() noexcept(false) = default;

    virtual bool isRoot() const { return parent == nullptr; }
    virtual bool noLeftChild() const { return left == nullptr; }
    virtual bool noRightChild() const { return right == nullptr; }
    // The node as the balanced variant's node, or null: the cast from this virtual base
    // without a walk through the class hierarchy.
    virtual TBATREE::TBAtreeNode<T>* balancedNode() { return nullptr; }

    TBtreeNode* parent;  // null for the root
    T value;             // the node's own counted reference
    TBtreeNode* left;
    TBtreeNode* right;
};

template <class T>
class TB_tree : public CONTAINER::Container<T> {
  public:
    TB_tree() : lock(CRITICAL_SEC_Quorvel::FactoryCriticalSecCreate()) {}

    // A tree normally ends in Release, which leaves nothing here. A tree deleted directly,
    // or whose Release met a throwing element, still owns its remaining nodes (and perhaps
    // its lock): they are freed here, all of them even when an element's destruction
    // throws; the first such exception is reported and thrown on afterwards.
    ~TB_tree() noexcept(false) override;

    // Deletes the lock, removes every node from `first` on, then deletes the tree.
    // Runs only when nobody else can reach the tree (its last strong handle went).
    void Release() override;
    void attach(T& element) override;
    bool detach(T& probe) override;
    bool discard(bool fromLast) override;
    void clear() override;
    T pump(T& toPump) override;
    T pop(bool fromLast) override;
    T find(T& probe) override;
    T peek(bool fromLast) override;
    SMART_PTR_Quorvel::Smart_Ptr<CONTAINER::Iterator<T>> iterator() override;
    bool isEmpty() override { return first.load(std::memory_order_acquire) == nullptr; }

    static constexpr const wchar_t* releaseMessage = L"Got an exception.(TB_tree<T>::Release())\n";
    static constexpr const wchar_t* detachMessage = L"Got an exception.(TB_tree<T>::detach())\n";
    static constexpr const wchar_t* pumpMessage =
        L"Got an exception.(TB_tree<T>::pump(T &toPump))\n";

  protected:
    using Node = TBtreeNode<T>;

    // The tree's own operations; each expects the caller to hold the lock.

    // Bound to this tree, standing on `first`. The tree must be owned by a strong handle
    // (std::logic_error otherwise).
    virtual TB_treeIterator<T>* makeIterator();
    // A node of this tree's kind holding a copy of the element handle.
    virtual Node* makeNode(Node* parent, Node* left, T& element, Node* right);
    // Unlinks and destroys one node, relinking nodes, never moving elements. Null: nothing.
    virtual void removeNode(Node* node);
    // The node `equal` to the probe that is nearest the root; null when none.
    virtual Node* findNode(T& probe);
    virtual Node* predecessor(Node* node);
    virtual Node* successor(Node* node);
    // The only node of an empty tree: root, first and last.
    virtual Node* insertRoot(T& element);
    // A new node as the missing left (right) child of `parent`.
    virtual Node* attachLeft(Node* parent, T& element);
    virtual Node* attachRight(Node* parent, T& element);
    // Strict order and its equivalence; the stored element comes first, the probe (or the
    // element being inserted) second. Defaults: object addresses at full pointer width.
    virtual bool less(T a, T b) {
        return reinterpret_cast<uintptr_t>(a.get()) < reinterpret_cast<uintptr_t>(b.get());
    }
    virtual bool equal(T a, T b) { return a.get() == b.get(); }
    // The search and the insertion descent compare through these two, which take the
    // handles by reference: an override that reads the elements in place copies no handle.
    // The defaults ask `equal` and `less` (with their copies), so a tree that overrides only
    // those two sees exactly the calls it saw before.
    // Three-way order of the stored element against the probe: 0 when equal(stored, probe),
    // else negative when less(stored, probe), else positive.
    virtual int compare(const T& stored, const T& probe) {
        if (equal(stored, probe)) {
            return 0;
        }
        return less(stored, probe) ? -1 : 1;
    }
    // less(stored, element), for the insertion descent.
    virtual bool precedes(const T& stored, const T& element) { return less(stored, element); }

    // Which node takes a removed node's place, and from which side it comes.
    enum class Side { none, left, right };
    struct Replacement {
        Node* node;  // null for a leaf
        Side side;
    };
    // The predecessor when the node has a left child, else the successor when it has a
    // right child, else none.
    Replacement chooseReplacement(Node* node);
    // Unlinks `node` by plain child links and moves the ends; does not destroy it.
    void unlinkNode(Node* node, const Replacement& replacement);
    // Puts `newChild` (may be null) where `oldChild` hung under `parent` (null: the root).
    void replaceChild(Node* parent, Node* oldChild, Node* newChild);
    // After unlinking: `first` and `last` move to the replacement, or to the parent.
    void moveEnds(Node* node, Node* replacement);
    void invalidateIterators();

    Node* firstNode() const { return first.load(std::memory_order_relaxed); }
    void setFirst(Node* node) { first.store(node, std::memory_order_release); }

    CRITICAL_SEC_Quorvel::ICriticalSec* lock;  // owned; null once Release deleted it
    Node* root = nullptr;                      // guarded by lock
    std::atomic<Node*> first{nullptr};         // guarded by lock; read unlocked by isEmpty
    Node* last = nullptr;                      // guarded by lock
    TB_treeIterator<T>* iterators = nullptr;   // registry of bound iterators; guarded by lock

  private:
    friend class TB_treeIterator<T>;

    // removeNode; should it throw, marks the iterators, reports `message`, throws on.
    void removeReporting(Node* node, const wchar_t* message);
    // Frees every node left, children before parents, without relinking.
    void freeRemainingNodes();
};

// Iterator over a TB_tree in order; its steps go through the tree's virtual successor and
// predecessor, so a threaded tree walks by its threads. Position -1: before the first
// element, 0: on `cursor`, 1: after the last; at -1 and 1 `cursor` still names the end
// node passed.
template <class T>
class TB_treeIterator : public CONTAINER::IteratorSteps<TB_treeIterator<T>, T, TBtreeNode<T>> {
  public:
    TB_treeIterator(const TB_treeIterator&) = delete;
    TB_treeIterator& operator=(const TB_treeIterator&) = delete;
    // Leaves the tree's registry under its lock; `tree` is released after the lock is left.
    ~TB_treeIterator() noexcept(false) override { this->leaveRegistry(); }

    static constexpr const wchar_t* preIncrementMessage =
        L"\u6709\u554f\u984c.(TB_treeIterator<T>::operator ++ (void))\n";
    static constexpr const wchar_t* postIncrementMessage =
        L"\u6709\u554f\u984c.(TB_treeIterator<T>::operator ++ (int))\n";
    static constexpr const wchar_t* preDecrementMessage =
        L"\u6709\u554f\u984c.(TB_treeIterator<T>::operator -- (void))\n";
    static constexpr const wchar_t* postDecrementMessage =
        L"\u6709\u554f\u984c.(TB_treeIterator<T>::operator -- (int))\n";

  protected:
    using Node = TBtreeNode<T>;

    // Made by TB_tree::makeIterator (or an override of it).
    TB_treeIterator(SMART_PTR_Quorvel::Smart_Ptr<TB_tree<T>> owner,
                    CRITICAL_SEC_Quorvel::ICriticalSec* ownerLock, Node* start)
        : tree(owner), treeLock(ownerLock), cursor(start) {}

    SMART_PTR_Quorvel::Smart_Ptr<TB_tree<T>> tree;  // keeps the tree alive
    CRITICAL_SEC_Quorvel::ICriticalSec* treeLock;   // the tree's lock, not owned
    bool invalidated = false;                       // set by every change; cleared by rewind
    Node* cursor;                                   // null when the tree was empty
    std::atomic<int32_t> position{0};               // guarded by treeLock; read unlocked by inRange
    TB_treeIterator* prev = nullptr;                // registry links, guarded by treeLock
    TB_treeIterator* next = nullptr;

  private:
    using Steps = CONTAINER::IteratorSteps<TB_treeIterator<T>, T, TBtreeNode<T>>;
    friend Steps;
    friend class TB_tree<T>;

    Node* following(Node* node) const { return tree->successor(node); }
    Node* preceding(Node* node) const { return tree->predecessor(node); }
    Node* ownerFirst() const { return tree->firstNode(); }
    Node* ownerLast() const { return tree->last; }
    CRITICAL_SEC_Quorvel::ICriticalSec* ownerLock() const { return treeLock; }
    TB_treeIterator*& ownerRegistry() const { return tree->iterators; }
};

// ---- TB_tree: interface ------------------------------------------------------------

template <class T>
TB_tree<T>::~TB_tree() noexcept(false) {
    delete lock;
    freeRemainingNodes();
}

template <class T>
void TB_tree<T>::Release() {
    delete lock;
    lock = nullptr;
    std::exception_ptr failure;
    try {
        while (Node* node = firstNode()) {
            removeNode(node);
        }
    } catch (...) {
        ERRMSG_Quorvel::TheErrMsgCenter->ShowMsg(releaseMessage);
        failure = std::current_exception();
    }
    if (!failure) {
        delete this;
        return;
    }
    // The destructor frees what is left, so nothing leaks; the first failure is the one
    // thrown on, a later one was reported by the destructor.
    try {
        delete this;
    } catch (...) {
    }
    std::rethrow_exception(failure);
}

template <class T>
void TB_tree<T>::attach(T& element) {
    CRITICAL_SEC_Quorvel::CriticalSecHamdle hold(lock);
    if (root == nullptr) {
        insertRoot(element);
    } else {
        Node* node = root;
        for (;;) {
            if (precedes(node->value, element)) {  // may be overridden: runs under the lock
                if (node->noRightChild()) {
                    attachRight(node, element);
                    break;
                }
                node = node->right;
            } else {
                if (node->noLeftChild()) {
                    attachLeft(node, element);
                    break;
                }
                node = node->left;
            }
        }
    }
    invalidateIterators();
}

template <class T>
bool TB_tree<T>::detach(T& probe) {
    CRITICAL_SEC_Quorvel::CriticalSecHamdle hold(lock);
    Node* node = findNode(probe);
    if (node == nullptr) {
        return false;
    }
    removeReporting(node, detachMessage);
    invalidateIterators();
    return true;
}

template <class T>
bool TB_tree<T>::discard(bool fromLast) {
    CRITICAL_SEC_Quorvel::CriticalSecHamdle hold(lock);
    if (firstNode() == nullptr) {
        return false;
    }
    // Marked first: should the element's destruction throw, no iterator may stay
    // unmarked on the freed node.
    invalidateIterators();
    removeNode(fromLast ? last : firstNode());
    return true;
}

template <class T>
void TB_tree<T>::clear() {
    CRITICAL_SEC_Quorvel::CriticalSecHamdle hold(lock);
    if (firstNode() != nullptr) {
        invalidateIterators();
    }
    while (Node* node = firstNode()) {
        removeNode(node);
    }
}

template <class T>
T TB_tree<T>::pump(T& toPump) {
    CRITICAL_SEC_Quorvel::CriticalSecHamdle hold(lock);
    Node* node = findNode(toPump);
    if (node == nullptr) {
        return T();
    }
    T found(node->value);
    removeReporting(node, pumpMessage);
    invalidateIterators();
    return found;
}

template <class T>
T TB_tree<T>::pop(bool fromLast) {
    CRITICAL_SEC_Quorvel::CriticalSecHamdle hold(lock);
    if (firstNode() == nullptr) {
        return T();
    }
    invalidateIterators();
    Node* node = fromLast ? last : firstNode();
    T popped(node->value);
    removeNode(node);
    return popped;
}

template <class T>
T TB_tree<T>::find(T& probe) {
    CRITICAL_SEC_Quorvel::CriticalSecHamdle hold(lock);
    Node* node = findNode(probe);
    return node == nullptr ? T() : T(node->value);
}

template <class T>
T TB_tree<T>::peek(bool fromLast) {
    CRITICAL_SEC_Quorvel::CriticalSecHamdle hold(lock);
    Node* node = fromLast ? last : firstNode();
    return node == nullptr ? T() : T(node->value);
}

template <class T>
SMART_PTR_Quorvel::Smart_Ptr<CONTAINER::Iterator<T>> TB_tree<T>::iterator() {
    CRITICAL_SEC_Quorvel::CriticalSecHamdle hold(lock);
    TB_treeIterator<T>* made = makeIterator();
    TB_treeIterator<T>::joinRegistry(iterators, made);
    // Should the handle's package fail to allocate, the iterator is deleted and its
    // destructor takes it out of the registry again (the lock is re-entrant).
    return SMART_PTR_Quorvel::Smart_Ptr<CONTAINER::Iterator<T>>(
        static_cast<CONTAINER::Iterator<T>*>(made));
}

// ---- TB_tree: structural operations ------------------------------------------------

template <class T>
TB_treeIterator<T>* TB_tree<T>::makeIterator() {
    return new TB_treeIterator<T>(this->template SelfHandle<TB_tree<T>>(), lock, firstNode());
}

template <class T>
typename TB_tree<T>::Node* TB_tree<T>::makeNode(Node* parent, Node* left, T& element, Node* right) {
    return new Node(parent, left, element, right);
}

template <class T>
void TB_tree<T>::removeNode(Node* node) {
    if (node == nullptr) {
        return;
    }
    unlinkNode(node, chooseReplacement(node));
    delete node;
}

template <class T>
typename TB_tree<T>::Node* TB_tree<T>::findNode(T& probe) {
    Node* node = root;
    while (node != nullptr) {
        int side = compare(node->value, probe);  // may be overridden: runs under the lock
        if (side == 0) {
            return node;
        }
        if (side < 0) {
            if (node->noRightChild()) {
                return nullptr;
            }
            node = node->right;
        } else {
            if (node->noLeftChild()) {
                return nullptr;
            }
            node = node->left;
        }
    }
    return nullptr;
}

template <class T>
typename TB_tree<T>::Node* TB_tree<T>::predecessor(Node* node) {
    if (!node->noLeftChild()) {
        node = node->left;
        while (!node->noRightChild()) {
            node = node->right;
        }
        return node;
    }
    while (!node->isRoot()) {
        Node* up = node->parent;
        if (up->right == node) {
            return up;
        }
        node = up;
    }
    return nullptr;
}

template <class T>
typename TB_tree<T>::Node* TB_tree<T>::successor(Node* node) {
    if (!node->noRightChild()) {
        node = node->right;
        while (!node->noLeftChild()) {
            node = node->left;
        }
        return node;
    }
    while (!node->isRoot()) {
        Node* up = node->parent;
        if (up->left == node) {
            return up;
        }
        node = up;
    }
    return nullptr;
}

template <class T>
typename TB_tree<T>::Node* TB_tree<T>::insertRoot(T& element) {
    root = makeNode(nullptr, nullptr, element, nullptr);
    setFirst(root);
    last = root;
    return root;
}

template <class T>
typename TB_tree<T>::Node* TB_tree<T>::attachLeft(Node* parent, T& element) {
    Node* made = makeNode(parent, nullptr, element, nullptr);
    parent->left = made;
    if (parent == firstNode()) {
        setFirst(made);
    }
    return made;
}

template <class T>
typename TB_tree<T>::Node* TB_tree<T>::attachRight(Node* parent, T& element) {
    Node* made = makeNode(parent, nullptr, element, nullptr);
    parent->right = made;
    if (parent == last) {
        last = made;
    }
    return made;
}

// ---- TB_tree: helpers --------------------------------------------------------------

template <class T>
typename TB_tree<T>::Replacement TB_tree<T>::chooseReplacement(Node* node) {
    if (!node->noLeftChild()) {
        return {predecessor(node), Side::left};
    }
    if (!node->noRightChild()) {
        return {successor(node), Side::right};
    }
    return {nullptr, Side::none};
}

template <class T>
void TB_tree<T>::unlinkNode(Node* node, const Replacement& replacement) {
    Node* r = replacement.node;
    // A replacement from deeper down leaves its own place to its only child.
    if (replacement.side == Side::left && r != node->left) {
        r->parent->right = r->left;
        if (!r->noLeftChild()) {
            r->left->parent = r->parent;
        }
    } else if (replacement.side == Side::right && r != node->right) {
        r->parent->left = r->right;
        if (!r->noRightChild()) {
            r->right->parent = r->parent;
        }
    }
    if (r != nullptr) {
        r->parent = node->parent;
    }
    replaceChild(node->parent, node, r);
    if (replacement.side == Side::left) {
        if (r != node->left) {
            node->left->parent = r;
            r->left = node->left;
        }
        if (!node->noRightChild()) {
            r->right = node->right;
            node->right->parent = r;
        }
    } else if (replacement.side == Side::right && r != node->right) {
        node->right->parent = r;
        r->right = node->right;
    }
    moveEnds(node, r);
}

template <class T>
void TB_tree<T>::replaceChild(Node* parent, Node* oldChild, Node* newChild) {
    if (parent == nullptr) {
        root = newChild;
    } else if (parent->left == oldChild) {
        parent->left = newChild;
    } else {
        parent->right = newChild;
    }
}

template <class T>
void TB_tree<T>::moveEnds(Node* node, Node* replacement) {
    Node* next = replacement != nullptr ? replacement : node->parent;
    if (node == firstNode()) {
        setFirst(next);
    }
    if (node == last) {
        last = next;
    }
}

template <class T>
void TB_tree<T>::invalidateIterators() {
    TB_treeIterator<T>::markAll(iterators);
}

template <class T>
void TB_tree<T>::removeReporting(Node* node, const wchar_t* message) {
    try {
        removeNode(node);
    } catch (...) {
        // The node is gone even so: no iterator may stay unmarked on it.
        invalidateIterators();
        ERRMSG_Quorvel::TheErrMsgCenter->ShowMsg(message);
        throw;
    }
}

template <class T>
void TB_tree<T>::freeRemainingNodes() {
    std::exception_ptr failure;
    Node* node = root;
    root = nullptr;
    setFirst(nullptr);
    last = nullptr;
    // Descend to a node without children, cutting each link taken, then free it and go
    // back up. A thread always points at an ancestor, which is still alive when read.
    while (node != nullptr) {
        if (!node->noLeftChild()) {
            Node* child = node->left;
            node->left = nullptr;
            node = child;
        } else if (!node->noRightChild()) {
            Node* child = node->right;
            node->right = nullptr;
            node = child;
        } else {
            Node* up = node->parent;
            try {
                delete node;
            } catch (...) {
                if (!failure) {
                    failure = std::current_exception();
                }
            }
            node = up;
        }
    }
    if (failure) {
        ERRMSG_Quorvel::TheErrMsgCenter->ShowMsg(releaseMessage);
        std::rethrow_exception(failure);
    }
}

}  // namespace TBTREE
