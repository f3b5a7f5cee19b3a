#pragma once
// Test support for the trees. Inspectable<Tree> opens a tree's structure (root, ends,
// neighbours, search) to tests without widening the tree's own interface; CheckTree
// verifies every invariant of the tree's variant and hands back the in-order nodes.
// Single-threaded use: the caller makes sure no other thread changes the tree.

#include <gtest/gtest.h>

#include <cstddef>
#include <type_traits>
#include <unordered_set>
#include <vector>

#include <quorvel/container/tb_tree.h>
#include <quorvel/container/tba_tree.h>
#include <quorvel/container/tbt_tree.h>

namespace quorvel_test {

template <class Tree>
class Inspectable : public Tree {
  public:
    using Node = typename Tree::Node;
    using Element = decltype(Node::value);

    static constexpr bool threaded = std::is_base_of_v<TBTTREE::TBT_tree<Element>, Tree>;
    static constexpr bool balanced = std::is_base_of_v<TBATREE::TBA_tree<Element>, Tree>;

    Node* Root() const { return this->root; }
    Node* First() const { return this->firstNode(); }
    Node* Last() const { return this->last; }
    Node* Successor(Node* node) { return this->successor(node); }
    Node* Predecessor(Node* node) { return this->predecessor(node); }
    Node* FindNode(Element& probe) { return this->findNode(probe); }
};

// The balance a balanced tree stores in a node.
template <class Element>
int StoredBalance(TBTREE::TBtreeNode<Element>* node) {
    auto* avl = dynamic_cast<TBATREE::TBAtreeNode<Element>*>(node);
    return avl == nullptr ? 99 : avl->balance;
}

namespace tree_checker_detail {

template <class Tree>
class Checker {
  public:
    using Node = typename Tree::Node;

    template <class Precedes>
    ::testing::AssertionResult Run(Tree& tree, Precedes precedes, std::vector<Node*>* order) {
        Node* root = tree.Root();
        Node* first = tree.First();
        Node* last = tree.Last();
        if (root == nullptr || first == nullptr || last == nullptr) {
            if (root != nullptr || first != nullptr || last != nullptr) {
                return Fail() << "root, first and last must be all null or all set";
            }
            return ::testing::AssertionSuccess();
        }
        if (root->parent != nullptr) {
            return Fail() << "the root has a parent";
        }
        if (Visit(root, 1) < 0) {
            return failure;
        }
        for (size_t i = 0; i + 1 < inOrder.size(); ++i) {
            if (!precedes(inOrder[i]->value, inOrder[i + 1]->value)) {
                return Fail() << "in-order positions " << i << " and " << i + 1
                              << " are out of order";
            }
        }
        if (first != inOrder.front() || last != inOrder.back()) {
            return Fail() << "first or last is not the in-order end";
        }
        if (Tree::threaded) {
            for (size_t i = 0; i < inOrder.size(); ++i) {
                Node* node = inOrder[i];
                Node* before = i == 0 ? nullptr : inOrder[i - 1];
                Node* after = i + 1 == inOrder.size() ? nullptr : inOrder[i + 1];
                if (!IsChild(node, node->left) && node->left != before) {
                    return Fail() << "left thread at in-order " << i << " is not the predecessor";
                }
                if (!IsChild(node, node->right) && node->right != after) {
                    return Fail() << "right thread at in-order " << i << " is not the successor";
                }
            }
        }
        if (order != nullptr) {
            *order = inOrder;
        }
        return ::testing::AssertionSuccess();
    }

  private:
    // The truth about children comes from the parent links: a link is a child exactly
    // when its target names the holder as parent. In a plain tree every link is a child.
    static bool IsChild(Node* holder, Node* link) {
        return link != nullptr && (!Tree::threaded || link->parent == holder);
    }

    // In-order visit; returns the subtree's height, or -1 on a violation.
    int Visit(Node* node, size_t depth) {
        if (!seen.insert(node).second) {
            Fail() << "a node is reachable twice (a cycle or a shared child)";
            return -1;
        }
        if (node->noLeftChild() != !IsChild(node, node->left) ||
            node->noRightChild() != !IsChild(node, node->right)) {
            Fail() << "the node's own child checks disagree with its links";
            return -1;
        }
        int heights[2] = {0, 0};
        Node* links[2] = {node->left, node->right};
        for (int side = 0; side < 2; ++side) {
            Node* child = links[side];
            if (!IsChild(node, child)) {
                if (side == 0) {
                    inOrder.push_back(node);
                }
                continue;
            }
            if (child->parent != node) {
                Fail() << "a child's parent link does not point back";
                return -1;
            }
            heights[side] = Visit(child, depth + 1);
            if (heights[side] < 0) {
                return -1;
            }
            if (side == 0) {
                inOrder.push_back(node);
            }
        }
        if (Tree::balanced) {
            int real = heights[1] - heights[0];
            int stored = StoredBalance(node);
            if (stored != real || real < -1 || real > 1) {
                Fail() << "balance " << stored << " where the heights give " << real << " (depth "
                       << depth << ")";
                return -1;
            }
        }
        return 1 + (heights[0] > heights[1] ? heights[0] : heights[1]);
    }

    ::testing::AssertionResult& Fail() {
        failure = ::testing::AssertionFailure();
        return failure;
    }

    std::unordered_set<Node*> seen;
    std::vector<Node*> inOrder;
    ::testing::AssertionResult failure = ::testing::AssertionSuccess();
};

}  // namespace tree_checker_detail

// Checks, for the variant of `tree`: root, first and last all set or all null; parent
// links; the in-order sequence ordered by `precedes(a, b)` (a may come before b), with
// first and last at its ends; for threaded variants, every link that is not a child is
// the in-order neighbour (null at the ends); for balanced variants, every stored balance
// equals the real height difference and lies in -1..+1. The nodes in order go to `order`.
template <class Tree, class Precedes>
::testing::AssertionResult CheckTree(Tree& tree, Precedes precedes,
                                     std::vector<typename Tree::Node*>* order = nullptr) {
    tree_checker_detail::Checker<Tree> checker;
    return checker.Run(tree, precedes, order);
}

}  // namespace quorvel_test
