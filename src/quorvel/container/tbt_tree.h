#pragma once
// TBTTREE::TBT_tree<T>: the threaded variant of TB_tree<T>. An empty left (right) link
// holds the in-order predecessor (successor), null at the ends, so a step to a neighbour
// without the corresponding child costs one link. A link is a child exactly when its
// target's `parent` is the node holding it. Locking is that of TB_tree<T>.

#include <quorvel/container/tb_tree.h>

namespace TBTTREE {

template <class T>
class TBTtreeNode : public virtual TBTREE::TBtreeNode<T> {
  public:
    using Base = TBTREE::TBtreeNode<T>;

    TBTtreeNode(Base* parentNode, Base* leftLink, T& element, Base* rightLink)
        : Base(parentNode, leftLink, element, rightLink) {}
    ~TBTtreeNode() noexcept(false) override = default;

    // A non-null link whose target has another parent is a thread, not a child.
    bool noLeftChild() const override {
        return this->left == nullptr || this->left->parent != static_cast<const Base*>(this);
    }
    bool noRightChild() const override {
        return this->right == nullptr || this->right->parent != static_cast<const Base*>(this);
    }
};

template <class T>
class TBT_tree : public virtual TBTREE::TB_tree<T> {
  protected:
    using Node = TBTREE::TBtreeNode<T>;
    using Replacement = typename TBTREE::TB_tree<T>::Replacement;
    using Side = typename TBTREE::TB_tree<T>::Side;

    Node* makeNode(Node* parent, Node* left, T& element, Node* right) override {
        return new TBTtreeNode<T>(parent, left, element, right);
    }
    void removeNode(Node* node) override;
    // The new node inherits the parent's thread on its outer side and threads back to
    // the parent on its inner side.
    Node* attachLeft(Node* parent, T& element) override;
    Node* attachRight(Node* parent, T& element) override;
    Node* predecessor(Node* node) override;
    Node* successor(Node* node) override;

  public:
    ~TBT_tree() noexcept(false) override = default;

  protected:
    // Unlinks `node` keeping every thread right, and moves the ends; does not destroy it.
    // Threads that pointed at the node are redirected to the replacement; a leaf is never
    // the target of a thread.
    void unlinkThreaded(Node* node, const Replacement& replacement);
};

template <class T>
void TBT_tree<T>::removeNode(Node* node) {
    if (node == nullptr) {
        return;
    }
    unlinkThreaded(node, this->chooseReplacement(node));
    delete node;
}

template <class T>
typename TBT_tree<T>::Node* TBT_tree<T>::attachLeft(Node* parent, T& element) {
    Node* made = makeNode(parent, parent->left, element, parent);
    parent->left = made;
    if (parent == this->firstNode()) {
        this->setFirst(made);
    }
    return made;
}

template <class T>
typename TBT_tree<T>::Node* TBT_tree<T>::attachRight(Node* parent, T& element) {
    Node* made = makeNode(parent, parent, element, parent->right);
    parent->right = made;
    if (parent == this->last) {
        this->last = made;
    }
    return made;
}

template <class T>
typename TBT_tree<T>::Node* TBT_tree<T>::predecessor(Node* node) {
    if (node->noLeftChild()) {
        return node->left;
    }
    node = node->left;
    while (!node->noRightChild()) {
        node = node->right;
    }
    return node;
}

template <class T>
typename TBT_tree<T>::Node* TBT_tree<T>::successor(Node* node) {
    if (node->noRightChild()) {
        return node->right;
    }
    node = node->right;
    while (!node->noLeftChild()) {
        node = node->left;
    }
    return node;
}

template <class T>
void TBT_tree<T>::unlinkThreaded(Node* node, const Replacement& replacement) {
    Node* r = replacement.node;
    const bool hasRight = !node->noRightChild();
    // Taken before any right link changes: its left thread points at the node.
    Node* nodeSuccessor = replacement.side == Side::left && hasRight ? successor(node) : nullptr;

    // A replacement from deeper down leaves its place to its only child; without one, the
    // parent's link stays on the replacement and becomes a thread once it moves.
    if (replacement.side == Side::left && r != node->left) {
        if (!r->noLeftChild()) {
            r->parent->right = r->left;
            r->left->parent = r->parent;
        }
    } else if (replacement.side == Side::right && r != node->right) {
        if (!r->noRightChild()) {
            r->parent->left = r->right;
            r->right->parent = r->parent;
        }
    }

    if (r != nullptr) {
        r->parent = node->parent;
        this->replaceChild(node->parent, node, r);
    } else if (node->isRoot()) {
        this->root = nullptr;
    } else if (node->parent->left == node) {
        node->parent->left = node->left;  // the leaf's predecessor thread
    } else {
        node->parent->right = node->right;  // the leaf's successor thread
    }

    if (replacement.side == Side::left) {
        if (r != node->left) {
            node->left->parent = r;
            r->left = node->left;
        }
        if (hasRight) {
            nodeSuccessor->left = r;
            node->right->parent = r;
        }
        r->right = node->right;  // a child, or the node's successor thread
    } else if (replacement.side == Side::right) {
        r->left = node->left;  // the node's predecessor thread
        if (r != node->right) {
            node->right->parent = r;
            r->right = node->right;
        }
    }
    this->moveEnds(node, r);
}

}  // namespace TBTTREE
