#pragma once
// The catalog: the in-memory form of one language file, a tree of named branches and
// values, with the reader of the language file format and the lookup of a value by tag.
//
//   UNICODE_Catalog_Ptr root(new UNICODE_Catalog(SMART_STRING_Quorvel::UNICODEstring(L"Quorvel")));
//   root->children->clear();                          // the constructor has set root->self
//   bool failed = root->Load("/home/me/app/lang/en.lang");
//   Smart_Array<wchar_t> text = root->FindValue(SMART_STRING_Quorvel::UNICODEstring(L"Memo1"));
//
// Thread-safety: every branch has its own re-entrant `lock`; AddValue, AddBranch, FindValue,
// EnumChildren, Load, ReadBody and the construction of a Catalog_Ptr from a branch hold it
// for their whole run. Lock order: a branch's lock, then its children's locks, then the
// children tree's lock. A caller needing several operations at once takes `lock` itself.

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <cwchar>
#include <iterator>
#include <memory>
#include <new>
#include <type_traits>

#include <quorvel/catalog/grammar.h>
#include <quorvel/catalog/value_index.h>
#include <quorvel/container/container.h>
#include <quorvel/container/tbat_tree.h>
#include <quorvel/platform/critical_sec.h>
#include <quorvel/smart/smart_array.h>
#include <quorvel/smart/smart_ptr.h>
#include <quorvel/strtok/strtok.h>

namespace CATALOG_Quorvel {

// Node kinds, stored in CTLG_Node::kind. Branches sort before values.
inline constexpr int32_t CTLG_BRANCH = 1;
inline constexpr int32_t CTLG_VALUE = 2;

// Order of two names as unsigned 16-bit code units (wcscmp on UTF-16 text); a null name
// reads as the empty one. Negative, zero or positive.
int CompareNames(const wchar_t* a, const wchar_t* b);
// The same order, given that the first `shared` units of the two names are known to be
// equal and not NUL; `shared` becomes the number of equal units before the first
// difference (or before the terminator of equal names).
int CompareNamesFrom(const wchar_t* a, const wchar_t* b, size_t& shared);
// The same with the first name held as 16-bit units (not null).
int CompareNamesFrom(const char16_t* a, const wchar_t* b, size_t& shared);
// The same order for a name of `count` 16-bit units without a terminator (none of them 0)
// against the name `b` (null: the empty name).
int CompareCountedName(const char16_t* a, size_t count, const wchar_t* b);

// True for the name ".." (the parent, for Catalog_Ptr).
bool IsParentName(const wchar_t* name);

// Tag of the node constructors that make the node's texts with room for a given number of
// units, for the maker to fill in before the node is shared (S::WithRoom).
struct WithRoomFor {};

template <class S>
class CTLG_Obj;

// Common base of every node: its kind and its name. Names are never null in a catalog
// built by this library (an empty name is an empty string).
template <class S>
class CTLG_Node {
  public:
    CTLG_Node(int32_t nodeKind, S nodeName) : kind(nodeKind), name(nodeName) {}
    CTLG_Node(int32_t nodeKind, WithRoomFor, size_t nameUnits)
        : kind(nodeKind), name(S::WithRoom(nameUnits)) {}
    CTLG_Node(const CTLG_Node&) = delete;
    CTLG_Node& operator=(const CTLG_Node&) = delete;
    // May throw: a branch releases its children, whose destruction may throw.
    virtual ~CTLG_Node() noexcept(false) = default;

    // The node as a value (a CTLG_Obj, of whatever class derived from it), or null: the
    // cast that lookups make, without a walk through the class hierarchy.
    virtual CTLG_Obj<S>* AsValue() { return nullptr; }

    int32_t kind;
    S name;
};

// A value: a name and its text.
template <class S>
class CTLG_Obj : public CTLG_Node<S> {
  public:
    CTLG_Obj(S nodeName, S nodeValue) : CTLG_Node<S>(CTLG_VALUE, nodeName), value(nodeValue) {}
    // A name of `nameUnits` and a text of `valueUnits` units (terminators included), not
    // yet filled in.
    CTLG_Obj(WithRoomFor room, size_t nameUnits, size_t valueUnits)
        : CTLG_Node<S>(CTLG_VALUE, room, nameUnits), value(S::WithRoom(valueUnits)) {}
    ~CTLG_Obj() noexcept(false) override = default;

    CTLG_Obj* AsValue() final { return this; }

    S value;
};

// A name of at most kShortNameUnits - 1 units as 16-bit units, all the order compares,
// zero-padded to the full length, so that two of them compare four units at a time. The
// length keeps a tree node within 128 bytes of heap (one node per loaded entry).
inline constexpr size_t kShortNameUnits = 20;
using ShortName = char16_t[kShortNameUnits];

// Whether `units` hold a short name: its last unit is then the padding's 0.
inline bool IsShortName(const ShortName& units) {
    return units[kShortNameUnits - 1] == u'\0';
}

// Copies `name` (null: empty) into `units` when it fits; false if not, the other units
// undefined and the last one marked so that IsShortName(units) is false.
bool CopyShortName(const wchar_t* name, ShortName& units);

// A child's place in its parent's tree. Next to the links it keeps the child's key: the
// kind and the name, held by a handle of its own, so the units stay alive (and the tree's
// order with them) even should the child's `name` be replaced while it is stored. A
// short name is also copied into the node, so a search reads the key from the node alone.
template <class S>
class CTLG_KeyedNode final
    : public TBATTREE::TBATtreeNode<SMART_PTR_Quorvel::Smart_Ptr<CTLG_Node<S>>> {
  public:
    using Element = SMART_PTR_Quorvel::Smart_Ptr<CTLG_Node<S>>;
    using Base = TBTREE::TBtreeNode<Element>;
    using Threaded = TBTTREE::TBTtreeNode<Element>;

    CTLG_KeyedNode(Base* parentNode, Base* leftLink, Element& element, Base* rightLink)
        : Base(parentNode, leftLink, element, rightLink),
          TBATTREE::TBATtreeNode<Element>(parentNode, leftLink, element, rightLink),
          keyHold(element->name),
          keyKind(element->kind) {
        CopyShortName(keyHold.get(), shortName);
    }
    // The same, taking the element's reference over (`element` is left null).
    CTLG_KeyedNode(Base* parentNode, Base* leftLink, Element& element, Base* rightLink,
                   SMART_PTR_Quorvel::TakeOver tag)
        : Base(parentNode, leftLink, element, rightLink, tag),
          TBATTREE::TBATtreeNode<Element>(parentNode, leftLink, element, rightLink),
          keyHold(this->value->name),
          keyKind(this->value->kind) {
        CopyShortName(keyHold.get(), shortName);
    }
    ~CTLG_KeyedNode() noexcept(false) override = default;

    // The threaded checks, called without the virtual dispatch of a search step.
    bool noChildOn(int side) const {
        return side < 0 ? Threaded::noRightChild() : Threaded::noLeftChild();
    }
    // The name the node is filed under (the child's name when it was stored).
    const wchar_t* keyName() const { return keyHold.get(); }
    // The same name as short units, when IsShortName of them.
    const ShortName& keyShortName() const { return shortName; }

  private:
    // The fields a search reads come last, next to the links of the virtual base.
    const S keyHold;

  public:
    const int32_t keyKind;

  private:
    ShortName shortName;  // the name when it is short (IsShortName), filled in once
};

using UNICODE_Text = SMART_ARRAY_Quorvel::Smart_Array<wchar_t>;

// The search of a children tree by key, compiled once for the catalog's one node type.
// It reads the keys that keyed nodes keep, and keeps what the container's attachments
// need between calls: the node attached last, and whether every node of the tree is a
// keyed node this tree made (a class derived from the container may make others in
// makeNode; their keys are then read through their elements). Used under the tree's lock.
class ChildrenSearch {
  public:
    using Element = SMART_PTR_Quorvel::Smart_Ptr<CTLG_Node<UNICODE_Text>>;
    using Node = TBTREE::TBtreeNode<Element>;
    using KeyedNode = CTLG_KeyedNode<UNICODE_Text>;

    // Where one descent from the root for a key ended: at the node with the key (side 0),
    // or at the node missing the child on `side` (negative: right, positive: left) where
    // the key would hang; a null node in an empty tree.
    struct Descent {
        Node* node;
        int side;
    };

    // One descent from `root` for the key (kind, name).
    Descent Descend(Node* root, int32_t kind, const wchar_t* name) const;
    // The child with the key (kind, name) under `root`, or null.
    Node* NodeWithKey(Node* root, int32_t kind, const wchar_t* name) const;
    // Where the key (kind, name) belongs when it lies between the node attached last and
    // its successor, or is one of them: true with `end` set as Descend would set it.
    bool BesideLastAttached(int32_t kind, const wchar_t* name, Descent& end) const;

    // The node as a keyed node, or null for a node of another class.
    const KeyedNode* AsKeyed(const Node& stored) const;

    // A keyed node made by the container's makeNode.
    void MadeKeyed(Node* node) { madeKeyed = node; }
    // A node the container's insertion gave back, to attach next to; it knows whether
    // the node is one its makeNode made.
    void Attached(Node* node) {
        foreignNodes = foreignNodes || node != madeKeyed;
        madeKeyed = nullptr;
        lastAttached = node;
    }
    // A node removed: the node attached last may be gone, or its neighbours changed.
    void Removed() { lastAttached = nullptr; }

    // The value part of the child whose keyed node is `key`; null for a branch.
    static CTLG_Obj<UNICODE_Text>* ValueOf(const void* key);
    // Whether the keyed node `key` is filed under the `length` units at `tag` (no unit
    // above 0xFFFF): the index's comparison.
    static bool KeyedNodeNamed(const void* key, const wchar_t* tag, size_t length);

  private:
    Node* lastAttached = nullptr;  // null after any removal
    Node* madeKeyed = nullptr;     // made by makeNode, not yet attached
    bool foreignNodes = false;     // a node not made by makeNode was attached
};

// The children of one branch: a balanced threaded tree ordered by (kind, name). The
// search and the insertion read the keys kept in the tree's nodes, without copying node
// handles; the lookups by key take the tree's lock themselves.
template <class S>
class CTLG_Container : public TBATTREE::TBAT_tree<SMART_PTR_Quorvel::Smart_Ptr<CTLG_Node<S>>> {
    static_assert(std::is_same_v<S, UNICODE_Text>,
                  "the search of the children is compiled for wide texts");

  public:
    using Element = SMART_PTR_Quorvel::Smart_Ptr<CTLG_Node<S>>;

    CTLG_Container() = default;
    ~CTLG_Container() noexcept(false) override = default;

    // Three-way order of a node against the key (kind, name): smaller kind first, equal
    // kinds by name, code unit by code unit.
    static int CompareKey(const CTLG_Node<S>& node, int32_t kind, const wchar_t* name) {
        if (node.kind != kind) {
            return node.kind < kind ? -1 : 1;
        }
        return CompareNames(node.name.get(), name);
    }

    // Smaller kind first; equal kinds by name, code unit by code unit.
    bool less(Element a, Element b) override { return CompareKey(*a, b->kind, b->name.get()) < 0; }
    // Same kind and same name: a branch and a value of one name are different keys.
    bool equal(Element a, Element b) override {
        return CompareKey(*a, b->kind, b->name.get()) == 0;
    }

    // A new handle to the child with the key (kind, name); a null handle when there is none.
    Element findKey(int32_t kind, const wchar_t* name) {
        CRITICAL_SEC_Quorvel::CriticalSecHamdle hold(this->lock);
        Node* node = search.NodeWithKey(this->root, kind, name);
        return node == nullptr ? Element() : Element(node->value);
    }

    // use(text): `text` points at the text of the value child named `name`, or is null when
    // there is none. Runs under the tree's lock, which keeps the node alive; returns what
    // `use` returns.
    template <class Use>
    decltype(auto) useValueText(const wchar_t* name, Use&& use) {
        CRITICAL_SEC_Quorvel::CriticalSecHamdle hold(this->lock);
        return use(valueTextLocked(name));
    }

    // Makes the index of the value children as they are now, kept until the first child
    // is added or removed; none when memory runs out (lookups then descend), or when
    // indexesValues says no.
    void indexValues() {
        CRITICAL_SEC_Quorvel::CriticalSecHamdle hold(this->lock);
        valueIndex.reset();
        if (!indexesValues()) {
            return;
        }
        try {
            size_t values = 0;
            for (Node* node = this->firstNode(); node != nullptr; node = this->successor(node)) {
                const KeyedNode* keyed = search.AsKeyed(*node);
                values += keyed != nullptr && keyed->keyKind == CTLG_VALUE ? 1 : 0;
            }
            ValueIndex::Builder builder(&ChildrenSearch::KeyedNodeNamed, values);
            for (Node* node = this->firstNode(); node != nullptr; node = this->successor(node)) {
                const KeyedNode* keyed = search.AsKeyed(*node);
                if (keyed == nullptr) {
                    return;
                }
                if (keyed->keyKind == CTLG_VALUE) {
                    CTLG_Obj<S>* obj = ValueIn(*node);
                    builder.Add(keyed, keyed->keyName(), obj == nullptr ? nullptr : &obj->value);
                }
            }
            valueIndex = builder.Finish();
        } catch (const std::bad_alloc&) {
            valueIndex.reset();
        }
    }

    // The index made by indexValues while it still answers for the tree; else null. Its
    // keys are the tree's nodes of the values (see ValueOf).
    std::shared_ptr<const ValueIndex> currentValueIndex() {
        CRITICAL_SEC_Quorvel::CriticalSecHamdle hold(this->lock);
        return valueIndex;
    }

    // attach(element) unless a child with the element's key is stored, in one descent:
    // with unique keys the search for the key ends where attach would hang the element.
    // True when the element was attached.
    bool attachUnlessKeyed(Element& element) {
        CRITICAL_SEC_Quorvel::CriticalSecHamdle hold(this->lock);
        return attachUnlessKeyedLocked(element);
    }

    // The same, taking the element's reference over when it is attached (`element` is
    // then left null): no count changes hands.
    bool attachUnlessKeyedTaking(Element& element) {
        CRITICAL_SEC_Quorvel::CriticalSecHamdle hold(this->lock);
        takeNext = true;
        struct Reset {
            bool& flag;
            ~Reset() { flag = false; }
        } reset{takeNext};
        return attachUnlessKeyedLocked(element);
    }

    // The tree's lock, for a caller that makes many attachments in a row under it (each
    // operation takes it again: it is re-entrant).
    CRITICAL_SEC_Quorvel::ICriticalSec* TreeLock() const { return this->lock; }

    // The value part of the child whose node is an index key; null for a value child of
    // another class. The node must still be in the tree.
    static CTLG_Obj<S>* ValueOf(const void* key) { return ChildrenSearch::ValueOf(key); }

  protected:
    using Node = TBTREE::TBtreeNode<Element>;
    using KeyedNode = CTLG_KeyedNode<S>;

    // Whether indexValues may index this tree. A class derived from this one that adds or
    // removes nodes other than through insertRoot, attachLeft, attachRight and removeNode
    // as overridden here (which drop the index and tell the search what was attached; an
    // override calls them) returns false.
    virtual bool indexesValues() const { return true; }

    Node* makeNode(Node* parent, Node* left, Element& element, Node* right) override {
        KeyedNode* made =
            takeNext ? new KeyedNode(parent, left, element, right, SMART_PTR_Quorvel::takeOver)
                     : new KeyedNode(parent, left, element, right);
        takeNext = false;
        search.MadeKeyed(made);
        return made;
    }
    // Every node is added by these three and removed by removeNode: each drops the index.
    Node* insertRoot(Element& element) override {
        valueIndex.reset();
        return Attached(TBATTREE::TBAT_tree<Element>::insertRoot(element));
    }
    Node* attachLeft(Node* parent, Element& element) override {
        valueIndex.reset();
        return Attached(TBATTREE::TBAT_tree<Element>::attachLeft(parent, element));
    }
    Node* attachRight(Node* parent, Element& element) override {
        valueIndex.reset();
        return Attached(TBATTREE::TBAT_tree<Element>::attachRight(parent, element));
    }
    // A removal also may take the node attached last or change its neighbours.
    void removeNode(Node* node) override {
        valueIndex.reset();
        search.Removed();
        TBATTREE::TBAT_tree<Element>::removeNode(node);
    }
    int compare(const Element& stored, const Element& probe) override {
        return CompareKey(*stored, probe->kind, probe->name.get());
    }
    bool precedes(const Element& stored, const Element& element) override {
        return compare(stored, element) < 0;
    }

  private:
    using Descent = ChildrenSearch::Descent;

    Node* Attached(Node* node) {
        search.Attached(node);
        return node;
    }
    static CTLG_Obj<S>* ValueIn(const Node& node) {
        return node.value.isNull() ? nullptr : node.value->AsValue();
    }

    // The text of the value child named `name`, or null; the caller holds the tree's lock.
    const S* valueTextLocked(const wchar_t* name) {
        if (valueIndex != nullptr) {
            const void* key = nullptr;
            ValueIndex::Result found = valueIndex->Find(name, &key);
            if (found != ValueIndex::Result::kAskTree) {
                CTLG_Obj<S>* obj = found == ValueIndex::Result::kFound ? ValueOf(key) : nullptr;
                return obj == nullptr ? nullptr : &obj->value;
            }
        }
        Node* node = search.NodeWithKey(this->root, CTLG_VALUE, name);
        CTLG_Obj<S>* obj = node == nullptr ? nullptr : ValueIn(*node);
        return obj == nullptr ? nullptr : &obj->value;
    }

    // attachUnlessKeyed under the tree's lock. A key that follows the one attached last
    // and precedes that one's successor hangs next to the two, where the descent from the
    // root would hang it: a file written in key order is read without descents.
    bool attachUnlessKeyedLocked(Element& element) {
        int32_t kind = element->kind;
        const wchar_t* name = element->name.get();
        Descent end{nullptr, 0};
        if (!search.BesideLastAttached(kind, name, end)) {
            end = search.Descend(this->root, kind, name);
        }
        if (end.node == nullptr) {
            this->insertRoot(element);
        } else if (end.side == 0) {
            return false;
        } else if (end.side < 0) {
            this->attachRight(end.node, element);
        } else {
            this->attachLeft(end.node, element);
        }
        this->invalidateIterators();
        return true;
    }

    // Set, under the tree's lock, while an attachment takes its element's reference over.
    bool takeNext = false;
    ChildrenSearch search;                         // under the tree's lock
    std::shared_ptr<const ValueIndex> valueIndex;  // guarded by the tree's lock
};

// Receiver of EnumChildren. A branch is visited with a null value.
class ICatalogVisitor {
  public:
    virtual ~ICatalogVisitor();
    virtual void Visit(int32_t kind, SMART_ARRAY_Quorvel::Smart_Array<wchar_t> name,
                       SMART_ARRAY_Quorvel::Smart_Array<wchar_t> value) = 0;
};

// A branch: a node with children. It holds its children strongly and its parent and
// itself only weakly, so releasing a root frees the whole tree. U is the concrete
// branch class (UNICODE_Catalog).
template <class S, class C, class U>
class Catalog : public CTLG_Node<S> {
  public:
    using Node = CTLG_Node<S>;
    using NodePtr = SMART_PTR_Quorvel::Smart_Ptr<Node>;
    using Children = CONTAINER::Container_Ptr<NodePtr, C>;

    // Kind 1, an empty children tree, a new lock, null parent and self.
    explicit Catalog(S branchName)
        : Node(CTLG_BRANCH, branchName),
          children(new C),
          lock(CRITICAL_SEC_Quorvel::FactoryCriticalSecCreate()) {}
    // Deletes the lock, then releases self, parent and children (the whole subtree).
    ~Catalog() noexcept(false) override { delete lock; }

    // Calls visitor->Visit for every child in key order: branches by name, then values by
    // name. The visitor runs under this branch's lock and must not change the catalog.
    // A null visitor is handed nothing.
    virtual void EnumChildren(SMART_PTR_Quorvel::Smart_Ptr<ICatalogVisitor>& visitor);

    Children children;                         // the only strong handles to the children
    CRITICAL_SEC_Quorvel::ICriticalSec* lock;  // owned; guards name and the additions
    SMART_PTR_Quorvel::Ref_Ptr<Node> parent;   // package of the parent branch; expired at a root
    SMART_PTR_Quorvel::Ref_Ptr<Node> self;     // package holding this branch (see Catalog_Ptr)
};

template <class S, class C, class U>
void Catalog<S, C, U>::EnumChildren(SMART_PTR_Quorvel::Smart_Ptr<ICatalogVisitor>& visitor) {
    CRITICAL_SEC_Quorvel::CriticalSecHamdle hold(lock);
    if (visitor.isNull() || children->isEmpty()) {
        return;
    }
    SMART_PTR_Quorvel::Smart_Ptr<CONTAINER::Iterator<NodePtr>> walk = children->iterator();
    // Any status but "delivered" ends the walk: 3 at the end, and 2 if a visitor broke its
    // contract by changing the tree, which would otherwise repeat forever.
    for (CONTAINER::IteratorRet<NodePtr> child = (*walk)++;
         child.status == CONTAINER::ITERATOR_DELIVERED; child = (*walk)++) {
        S value;
        if (CTLG_Obj<S>* obj = child->AsValue()) {
            value = obj->value;
        }
        visitor->Visit(child->kind, child->name, value);  // caller's code, under our lock
    }
}

// Tag of the Catalog_Ptr constructor that looks up a child branch only, never the parent.
struct ChildOnly {};
inline constexpr ChildOnly childOnly{};

// A counted handle to a branch, plus a plain pointer to it as a U. Copies share the branch.
template <class S, class C, class U>
class Catalog_Ptr : public SMART_PTR_Quorvel::Smart_Ptr<CTLG_Node<S>> {
  public:
    using Node = CTLG_Node<S>;
    using NodePtr = SMART_PTR_Quorvel::Smart_Ptr<Node>;

    // A null handle.
    Catalog_Ptr() : branch(nullptr) {}

    // Takes ownership of a new root branch and stores a weak copy of this handle's package
    // in root->self, so that branches added later know their parent.
    explicit Catalog_Ptr(U* root) : NodePtr(root), branch(root) {
        if (root != nullptr) {
            root->self = SMART_PTR_Quorvel::Ref_Ptr<Node>(*this);
        }
    }

    // The child branch of `from` named `name`; for the name "..", the parent of `from`.
    // A null handle when there is no such branch, or when the parent has gone.
    Catalog_Ptr(U& from, S name) : NodePtr(Lookup(from, name, true)), branch(nullptr) { Bind(); }

    // The child branch of `from` named `name`, also when the name is "..".
    Catalog_Ptr(U& from, S name, ChildOnly) : NodePtr(Lookup(from, name, false)), branch(nullptr) {
        Bind();
    }

    Catalog_Ptr(const Catalog_Ptr&) = default;
    Catalog_Ptr& operator=(const Catalog_Ptr&) = default;
    ~Catalog_Ptr() noexcept(false) = default;

    // The branch as a U; null for a null handle.
    U* operator->() const { return branch; }

    U* branch;

  private:
    static NodePtr Lookup(U& from, const S& name, bool parentRule) {
        CRITICAL_SEC_Quorvel::CriticalSecHamdle hold(from.lock);
        if (parentRule && IsParentName(name.get())) {
            return NodePtr(from.parent);
        }
        return from.children.impl->findKey(CTLG_BRANCH, name.get());
    }
    // Points `branch` at the node found; anything but a U makes this a null handle.
    void Bind() {
        branch = dynamic_cast<U*>(this->get());
        if (branch == nullptr && !this->isNull()) {
            NodePtr::operator=(NodePtr());
        }
    }
};

// The branch class of this library: a catalog of wide names and texts, and its reader.
class UNICODE_Catalog
    : public Catalog<SMART_ARRAY_Quorvel::Smart_Array<wchar_t>,
                     CTLG_Container<SMART_ARRAY_Quorvel::Smart_Array<wchar_t>>, UNICODE_Catalog> {
  public:
    using Text = SMART_ARRAY_Quorvel::Smart_Array<wchar_t>;
    using Tokenizer = STRTOK_Quorvel::Strtok_Ptr<STRTOK_Quorvel::Strtok>;

    explicit UNICODE_Catalog(Text branchName);
    ~UNICODE_Catalog() noexcept(false) override;

    // Reads the head "[" text "]" and makes its text this branch's name. True when a
    // complete head was read; the delimiter set "]" is still in force afterwards.
    // Like Load, only for a root: renaming a child would break its parent's key order.
    // A null tokenizer reads nothing: false.
    virtual bool ReadHead(Tokenizer& tokenizer);

    // Reads a language file into this catalog (merging with what it holds) under its lock.
    // Returns the failure flag: false when the file was read, true when it could not be
    // opened, had no complete head, or named one branch twice under one parent (the
    // entries read before stay). A null path is a file that cannot be opened. The head is
    // read by ReadHead through a tokenizer; the body, from where ReadHead left the file,
    // as ReadBody reads it (readers.h).
    bool Load(const char* path);

    // Reads a body up to its closing "}" or the end of input into this branch, as the
    // root's body (level 0). False when a branch name was used twice under one parent.
    // A null tokenizer reads nothing: true.
    bool ReadBody(Tokenizer& tokenizer);

    // Adds a value child unless a value of that name exists (the first one wins). Always true.
    // A null name or text is stored as the empty one.
    bool AddValue(Text name, Text value);
    // Adds an empty branch child; false (and nothing added) when a branch of that name exists.
    // A null name is the empty one.
    bool AddBranch(Text name);

    // The text of the direct value child named `tag` (exact, case-sensitive, never looking
    // into branches); a null handle when there is none or the tag is null.
    Text FindValue(const Text& tag);
    // The index of the value children made at the end of the last Load, while no child
    // has been added or removed since (and the children tree is the one it was made
    // from); else null. Its targets are the UNICODE_Obj of the values.
    std::shared_ptr<const ValueIndex> CurrentValueIndex();
    // The same lookup by a raw tag, giving the text as an R that shares it: Text, or a
    // string handle made from one. A null R when there is none or the tag is null.
    template <class R = Text>
    R FindValue(const wchar_t* tag);
    // use(text) under this branch's lock and its tree's: `text` points at the text of the
    // value child named `tag` (as FindValue finds it), or is null. Returns what `use` returns.
    template <class Use>
    decltype(auto) UseValue(const wchar_t* tag, Use&& use);

    // AddBranch, giving a handle to the branch attached; a null handle when a branch of
    // that name exists.
    NodePtr AttachBranch(Text name);
};

template <class R>
R UNICODE_Catalog::FindValue(const wchar_t* tag) {
    return UseValue(tag, [](const Text* text) { return text == nullptr ? R() : R(*text); });
}

template <class Use>
decltype(auto) UNICODE_Catalog::UseValue(const wchar_t* tag, Use&& use) {
    if (tag == nullptr) {
        return use(static_cast<const Text*>(nullptr));
    }
    CRITICAL_SEC_Quorvel::CriticalSecHamdle hold(lock);
    return children.impl->useValueText(tag, use);
}

using UNICODE_Node = CTLG_Node<SMART_ARRAY_Quorvel::Smart_Array<wchar_t>>;
using UNICODE_Obj = CTLG_Obj<SMART_ARRAY_Quorvel::Smart_Array<wchar_t>>;
using UNICODE_Container = CTLG_Container<SMART_ARRAY_Quorvel::Smart_Array<wchar_t>>;
using UNICODE_Catalog_Ptr =
    Catalog_Ptr<SMART_ARRAY_Quorvel::Smart_Array<wchar_t>, UNICODE_Container, UNICODE_Catalog>;

}  // namespace CATALOG_Quorvel
