#pragma once
// TBATREE::TBA_tree<T>: the height-balanced (AVL) variant of TB_tree<T>. Every node
// carries the height of its right subtree minus that of its left one, -1..+1 between
// operations, restored after each insertion and removal by single and double rotations.
// Rotations only relink nodes: the in-order sequence and the ends stay as they are.
// Locking is that of TB_tree<T>.

#include <cstdint>

#include <quorvel/container/tb_tree.h>

namespace TBATREE {

template <class T>
class TBAtreeNode : public virtual TBTREE::TBtreeNode<T> {
  public:
    using Base = TBTREE::TBtreeNode<T>;

    TBAtreeNode(Base* parentNode, Base* leftLink, T& element, Base* rightLink)
        : Base(parentNode, leftLink, element, rightLink) {}
    ~TBAtreeNode() noexcept(false) override = default;

    TBAtreeNode* balancedNode() override { return this; }

    // Height of the right subtree minus that of the left: -1..+1 between operations,
    // -2 or +2 only inside retracing, until the rotation that follows at once.
    int8_t balance = 0;
};

template <class T>
class TBA_tree : public virtual TBTREE::TB_tree<T> {
  protected:
    using Node = TBTREE::TBtreeNode<T>;
    using AvlNode = TBAtreeNode<T>;
    using Replacement = typename TBTREE::TB_tree<T>::Replacement;
    using Side = typename TBTREE::TB_tree<T>::Side;

    Node* makeNode(Node* parent, Node* left, T& element, Node* right) override {
        return new AvlNode(parent, left, element, right);
    }
    void removeNode(Node* node) override;
    Node* attachLeft(Node* parent, T& element) override;
    Node* attachRight(Node* parent, T& element) override;
    // Retrace upward after the subtree on one side of `node` grew (shrank) by one level.
    virtual void balanceAfterInsert(Node* node, bool leftGrew);
    virtual void balanceAfterRemove(Node* node, bool leftShrank);
    // Rotations at a node of balance -2 (+2); they return the new subtree root.
    virtual Node* fixLeftHeavy(Node* node);
    virtual Node* fixRightHeavy(Node* node);

  public:
    ~TBA_tree() noexcept(false) override = default;

  protected:
    // The balance lives in the AVL node kind; a node of another kind ends the retracing.
    static AvlNode* avl(Node* node) { return node != nullptr ? node->balancedNode() : nullptr; }

    // Where the height loss of a removal starts, and on which side of that node.
    struct RetraceStart {
        Node* node;  // null: nothing to retrace (the root was a leaf)
        bool leftShrank;
    };
    // Noted before relinking.
    RetraceStart retraceStartFor(Node* node, const Replacement& replacement);
    // After relinking: the replacement takes the node's balance, the tree is retraced,
    // then the node is destroyed. Retracing first keeps the tree balanced should the
    // element's destruction throw.
    void finishRemoval(Node* node, const Replacement& replacement, const RetraceStart& start);

    // The balances after a rotation, from those before. Rotations of every variant use
    // these tables; only the relinking differs.
    static void rebalanceLeftRight(AvlNode* n, AvlNode* l, AvlNode* x);
    static void rebalanceRotateRight(AvlNode* n, AvlNode* l);
    static void rebalanceRightLeft(AvlNode* n, AvlNode* r, AvlNode* x);
    static void rebalanceRotateLeft(AvlNode* n, AvlNode* r);
};

template <class T>
void TBA_tree<T>::removeNode(Node* node) {
    if (node == nullptr) {
        return;
    }
    Replacement replacement = this->chooseReplacement(node);
    RetraceStart start = retraceStartFor(node, replacement);
    this->unlinkNode(node, replacement);
    finishRemoval(node, replacement, start);
}

template <class T>
typename TBA_tree<T>::Node* TBA_tree<T>::attachLeft(Node* parent, T& element) {
    Node* made = TBTREE::TB_tree<T>::attachLeft(parent, element);
    balanceAfterInsert(parent, true);
    return made;
}

template <class T>
typename TBA_tree<T>::Node* TBA_tree<T>::attachRight(Node* parent, T& element) {
    Node* made = TBTREE::TB_tree<T>::attachRight(parent, element);
    balanceAfterInsert(parent, false);
    return made;
}

template <class T>
void TBA_tree<T>::balanceAfterInsert(Node* node, bool leftGrew) {
    AvlNode* a = avl(node);
    if (a == nullptr) {
        return;
    }
    a->balance += leftGrew ? -1 : 1;
    for (;;) {
        switch (a->balance) {
            case -1:
            case 1: {  // the subtree grew
                if (node->isRoot()) {
                    return;
                }
                Node* up = node->parent;
                AvlNode* aUp = avl(up);
                if (aUp == nullptr) {
                    return;
                }
                aUp->balance += up->left == node ? -1 : 1;
                node = up;
                a = aUp;
                break;
            }
            case -2:
                fixLeftHeavy(node);
                return;
            case 2:
                fixRightHeavy(node);
                return;
            default:  // 0: the subtree kept its height
                return;
        }
    }
}

template <class T>
void TBA_tree<T>::balanceAfterRemove(Node* node, bool leftShrank) {
    AvlNode* a = avl(node);
    if (a == nullptr) {
        return;
    }
    a->balance += leftShrank ? 1 : -1;
    for (;;) {
        switch (a->balance) {
            case 0: {  // the subtree shrank
                if (node->isRoot()) {
                    return;
                }
                Node* up = node->parent;
                AvlNode* aUp = avl(up);
                if (aUp == nullptr) {
                    return;
                }
                aUp->balance += up->left == node ? 1 : -1;
                node = up;
                a = aUp;
                break;
            }
            case -2:
            case 2: {
                Node* top = a->balance < 0 ? fixLeftHeavy(node) : fixRightHeavy(node);
                if (top == node) {
                    return;  // no rotation was possible
                }
                node = top;
                a = avl(top);
                break;
            }
            default:  // -1 or +1: the subtree kept its height
                return;
        }
    }
}

template <class T>
typename TBA_tree<T>::Node* TBA_tree<T>::fixLeftHeavy(Node* n) {
    Node* l = n->left;
    AvlNode* an = avl(n);
    AvlNode* al = avl(l);
    if (an == nullptr || al == nullptr) {
        return n;
    }
    Node* top;
    if (al->balance == 1) {  // left-right: double rotation around x
        Node* x = l->right;
        AvlNode* ax = avl(x);
        if (ax == nullptr) {
            return n;
        }
        rebalanceLeftRight(an, al, ax);
        x->parent = n->parent;
        l->right = x->left;
        if (!x->noLeftChild()) {
            x->left->parent = l;
        }
        x->left = l;
        l->parent = x;
        n->left = x->right;
        if (!x->noRightChild()) {
            x->right->parent = n;
        }
        x->right = n;
        n->parent = x;
        top = x;
    } else {  // single rotation to the right
        rebalanceRotateRight(an, al);
        l->parent = n->parent;
        n->parent = l;
        n->left = l->right;
        if (!l->noRightChild()) {
            l->right->parent = n;
        }
        l->right = n;
        top = l;
    }
    this->replaceChild(top->parent, n, top);
    return top;
}

template <class T>
typename TBA_tree<T>::Node* TBA_tree<T>::fixRightHeavy(Node* n) {
    Node* r = n->right;
    AvlNode* an = avl(n);
    AvlNode* ar = avl(r);
    if (an == nullptr || ar == nullptr) {
        return n;
    }
    Node* top;
    if (ar->balance == -1) {  // right-left: double rotation around x
        Node* x = r->left;
        AvlNode* ax = avl(x);
        if (ax == nullptr) {
            return n;
        }
        rebalanceRightLeft(an, ar, ax);
        x->parent = n->parent;
        r->left = x->right;
        if (!x->noRightChild()) {
            x->right->parent = r;
        }
        x->right = r;
        r->parent = x;
        n->right = x->left;
        if (!x->noLeftChild()) {
            x->left->parent = n;
        }
        x->left = n;
        n->parent = x;
        top = x;
    } else {  // single rotation to the left
        rebalanceRotateLeft(an, ar);
        r->parent = n->parent;
        n->parent = r;
        n->right = r->left;
        if (!r->noLeftChild()) {
            r->left->parent = n;
        }
        r->left = n;
        top = r;
    }
    this->replaceChild(top->parent, n, top);
    return top;
}

template <class T>
typename TBA_tree<T>::RetraceStart TBA_tree<T>::retraceStartFor(Node* node,
                                                                const Replacement& replacement) {
    Node* r = replacement.node;
    switch (replacement.side) {
        case Side::left:
            return r == node->left ? RetraceStart{r, true} : RetraceStart{r->parent, false};
        case Side::right:
            return r == node->right ? RetraceStart{r, false} : RetraceStart{r->parent, true};
        default:
            if (node->isRoot()) {
                return {nullptr, false};
            }
            return {node->parent, node->parent->left == node};
    }
}

template <class T>
void TBA_tree<T>::finishRemoval(Node* node, const Replacement& replacement,
                                const RetraceStart& start) {
    if (replacement.node != nullptr) {
        AvlNode* from = avl(node);
        AvlNode* to = avl(replacement.node);
        if (from != nullptr && to != nullptr) {
            to->balance = from->balance;
        }
    }
    if (start.node != nullptr) {
        balanceAfterRemove(start.node, start.leftShrank);
    }
    delete node;
}

template <class T>
void TBA_tree<T>::rebalanceLeftRight(AvlNode* n, AvlNode* l, AvlNode* x) {
    n->balance = x->balance == -1 ? 1 : 0;
    l->balance = x->balance == 1 ? -1 : 0;
    x->balance = 0;
}

template <class T>
void TBA_tree<T>::rebalanceRotateRight(AvlNode* n, AvlNode* l) {
    n->balance += l->balance == -1 ? 2 : 1;
    l->balance += 1;
}

template <class T>
void TBA_tree<T>::rebalanceRightLeft(AvlNode* n, AvlNode* r, AvlNode* x) {
    n->balance = x->balance == 1 ? -1 : 0;
    r->balance = x->balance == -1 ? 1 : 0;
    x->balance = 0;
}

template <class T>
void TBA_tree<T>::rebalanceRotateLeft(AvlNode* n, AvlNode* r) {
    n->balance -= r->balance == 1 ? 2 : 1;
    r->balance -= 1;
}

}  // namespace TBATREE
