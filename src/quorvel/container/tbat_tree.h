#pragma once
// TBATTREE::TBAT_tree<T>: the AVL tree kept threaded, over one TB_tree<T> base shared by
// TBA_tree<T> (balancing) and TBT_tree<T> (threads). Insertion and removal compose the
// threaded relinking with the AVL retracing; rotations leave threads where a subtree is
// missing. The catalog's children tree derives from it. Locking is that of TB_tree<T>.

#include <quorvel/container/tba_tree.h>
#include <quorvel/container/tbt_tree.h>

namespace TBATTREE {

template <class T>
class TBATtreeNode : public TBATREE::TBAtreeNode<T>, public TBTTREE::TBTtreeNode<T> {
  public:
    using Base = TBTREE::TBtreeNode<T>;

    // Made with balance 0; the threaded child checks come from TBTtreeNode.
    TBATtreeNode(Base* parentNode, Base* leftLink, T& element, Base* rightLink)
        : Base(parentNode, leftLink, element, rightLink),
          TBATREE::TBAtreeNode<T>(parentNode, leftLink, element, rightLink),
          TBTTREE::TBTtreeNode<T>(parentNode, leftLink, element, rightLink) {}
    ~TBATtreeNode() noexcept(false) override = default;
};

template <class T>
class TBAT_tree : public TBATREE::TBA_tree<T>, public TBTTREE::TBT_tree<T> {
  protected:
    using Node = TBTREE::TBtreeNode<T>;
    using AvlNode = TBATREE::TBAtreeNode<T>;

    Node* makeNode(Node* parent, Node* left, T& element, Node* right) override {
        return new TBATtreeNode<T>(parent, left, element, right);
    }
    void removeNode(Node* node) override;
    Node* attachLeft(Node* parent, T& element) override;
    Node* attachRight(Node* parent, T& element) override;
    // The rotations of TBA_tree with the same balance tables, relinked to keep threads.
    Node* fixLeftHeavy(Node* node) override;
    Node* fixRightHeavy(Node* node) override;

  public:
    ~TBAT_tree() noexcept(false) override = default;
};

template <class T>
void TBAT_tree<T>::removeNode(Node* node) {
    if (node == nullptr) {
        return;
    }
    auto replacement = this->chooseReplacement(node);
    auto start = this->retraceStartFor(node, replacement);
    this->unlinkThreaded(node, replacement);
    this->finishRemoval(node, replacement, start);
}

template <class T>
typename TBAT_tree<T>::Node* TBAT_tree<T>::attachLeft(Node* parent, T& element) {
    Node* made = TBTTREE::TBT_tree<T>::attachLeft(parent, element);
    this->balanceAfterInsert(parent, true);
    return made;
}

template <class T>
typename TBAT_tree<T>::Node* TBAT_tree<T>::attachRight(Node* parent, T& element) {
    Node* made = TBTTREE::TBT_tree<T>::attachRight(parent, element);
    this->balanceAfterInsert(parent, false);
    return made;
}

template <class T>
typename TBAT_tree<T>::Node* TBAT_tree<T>::fixLeftHeavy(Node* n) {
    Node* l = n->left;
    AvlNode* an = this->avl(n);
    AvlNode* al = this->avl(l);
    if (an == nullptr || al == nullptr) {
        return n;
    }
    Node* top;
    if (al->balance == 1) {  // left-right: double rotation around x
        Node* x = l->right;
        AvlNode* ax = this->avl(x);
        if (ax == nullptr) {
            return n;
        }
        const bool xHasLeft = !x->noLeftChild();
        const bool xHasRight = !x->noRightChild();
        this->rebalanceLeftRight(an, al, ax);
        x->parent = n->parent;
        // Without a left child, x's left already threads to l and turns into a child
        // link, and l's right stays on x as l's successor thread.
        if (xHasLeft) {
            l->right = x->left;
            x->left->parent = l;
            x->left = l;
        }
        l->parent = x;
        // Without a right child, x's right already threads to n and turns into a child
        // link; n's left becomes its predecessor thread to x.
        if (xHasRight) {
            n->left = x->right;
            x->right->parent = n;
            x->right = n;
        } else {
            n->left = x;
        }
        n->parent = x;
        top = x;
    } else {  // single rotation to the right
        const bool lHasRight = !l->noRightChild();
        this->rebalanceRotateRight(an, al);
        if (lHasRight) {
            n->left = l->right;
            l->right->parent = n;
        }  // else n's left stays on l, its predecessor thread
        l->parent = n->parent;
        n->parent = l;
        l->right = n;
        top = l;
    }
    this->replaceChild(top->parent, n, top);
    return top;
}

template <class T>
typename TBAT_tree<T>::Node* TBAT_tree<T>::fixRightHeavy(Node* n) {
    Node* r = n->right;
    AvlNode* an = this->avl(n);
    AvlNode* ar = this->avl(r);
    if (an == nullptr || ar == nullptr) {
        return n;
    }
    Node* top;
    if (ar->balance == -1) {  // right-left: double rotation around x
        Node* x = r->left;
        AvlNode* ax = this->avl(x);
        if (ax == nullptr) {
            return n;
        }
        const bool xHasLeft = !x->noLeftChild();
        const bool xHasRight = !x->noRightChild();
        this->rebalanceRightLeft(an, ar, ax);
        x->parent = n->parent;
        if (xHasRight) {
            r->left = x->right;
            x->right->parent = r;
            x->right = r;
        }  // else x's right already threads to r, and r's left stays on x
        r->parent = x;
        if (xHasLeft) {
            n->right = x->left;
            x->left->parent = n;
            x->left = n;
        } else {
            n->right = x;  // n's successor thread; x's left already points at n
        }
        n->parent = x;
        top = x;
    } else {  // single rotation to the left
        const bool rHasLeft = !r->noLeftChild();
        this->rebalanceRotateLeft(an, ar);
        if (rHasLeft) {
            n->right = r->left;
            r->left->parent = n;
        }  // else n's right stays on r, its successor thread
        r->parent = n->parent;
        n->parent = r;
        r->left = n;
        top = r;
    }
    this->replaceChild(top->parent, n, top);
    return top;
}

}  // namespace TBATTREE
