// The index of a branch's values: its own answers, and the lookups of a catalog agreeing
// with a search of the tree after every kind of change to the root's children.

#include <quorvel/catalog/value_index.h>

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <quorvel/catalog/catalog.h>
#include <quorvel/strtok/strtok_source.h>
#include "catalog/catalog_support.h"

namespace {

using CATALOG_Quorvel::CTLG_VALUE;
using CATALOG_Quorvel::UNICODE_Catalog;
using CATALOG_Quorvel::UNICODE_Catalog_Ptr;
using CATALOG_Quorvel::UNICODE_Obj;
using CATALOG_Quorvel::ValueIndex;
using quorvel_test::NewRoot;
using quorvel_test::Readable;
using quorvel_test::Wide;
using NodePtr = SMART_PTR_Quorvel::Smart_Ptr<CATALOG_Quorvel::UNICODE_Node>;
using Result = ValueIndex::Result;

// Names with shared prefixes, prefixes of one another, the empty name, units from 0x8000
// up, and lengths around every multiple of the four units hashed per step.
std::vector<std::wstring> IndexedNames() {
    std::vector<std::wstring> names = {
        L"", L"a", L"ab", L"abc", L"\u8000", L"\uFFFF\u8000", L"Form1->Caption",
        // Longer than the units a tree node keeps of a name, one a prefix of the other.
        L"a name longer than the units a node keeps",
        L"a name longer than the units a node keeps, longer"};
    for (size_t length = 1; length <= 13; ++length) {
        names.push_back(std::wstring(length, L'k') + L"z");
    }
    for (size_t length = 22; length <= 25; ++length) {  // around the units a node keeps
        names.push_back(std::wstring(length - 1, L'm') + L"n");
    }
    for (int s = 0; s < 20; ++s) {
        names.push_back(L"Section" + std::to_wstring(s) + L"->Label" + std::to_wstring(s % 7));
    }
    return names;
}

// The index's comparison for keys that are std::wstring objects.
bool SameWide(const void* key, const wchar_t* tag, size_t length) {
    const auto& name = *static_cast<const std::wstring*>(key);
    return name.size() == length && name.compare(0, length, tag, length) == 0;
}

TEST(ValueIndex, FindsEveryNameAddedAndNothingElse) {
    std::vector<std::wstring> names = IndexedNames();
    std::vector<UNICODE_Catalog::Text> texts;
    ValueIndex::Builder builder(&SameWide, names.size() + 1);
    for (size_t i = 0; i < names.size(); ++i) {
        texts.push_back(Wide((L"text " + std::to_wstring(i)).c_str()));
    }
    for (size_t i = 0; i < names.size(); ++i) {
        builder.Add(&names[i], names[i].c_str(), &texts[i]);
    }
    std::wstring again = names[3];
    builder.Add(&again, again.c_str(), nullptr);  // the same name again
    std::shared_ptr<const ValueIndex> index = builder.Finish();
    ASSERT_NE(index, nullptr);
    EXPECT_EQ(index->size(), names.size());

    for (size_t i = 0; i < names.size(); ++i) {
        SCOPED_TRACE(Readable(names[i].c_str()));
        const void* target = nullptr;
        const ValueIndex::Text* text = nullptr;
        if (i == 3) {
            EXPECT_EQ(index->Find(names[i].c_str(), &target, &text), Result::kAskTree);
            continue;
        }
        ASSERT_EQ(index->Find(names[i].c_str(), &target, &text), Result::kFound);
        EXPECT_EQ(target, &names[i]);
        ASSERT_NE(text, nullptr);
        EXPECT_EQ(text->get(), texts[i].get());  // a handle sharing the text added
    }
    struct {
        const wchar_t* tag;
        Result result;
    } probes[] = {
        {L"abcd", Result::kAbsent},
        {L"A", Result::kAbsent},
        {L"Section1->Label", Result::kAbsent},
        {L"Section1->Label1x", Result::kAbsent},
        {L"kkkkkkkkkkkkkkz", Result::kAbsent},
        {L"\u8000\u8000", Result::kAbsent},
        {L"\U00010061", Result::kAskTree},
        {L"a\U00010000", Result::kAskTree},
        {nullptr, Result::kAbsent},
    };
    for (const auto& probe : probes) {
        SCOPED_TRACE(Readable(probe.tag));
        const void* target = nullptr;
        EXPECT_EQ(index->Find(probe.tag, &target), probe.result);
    }
}

TEST(ValueIndex, MakesNoIndexOfAWideNameNorOfMoreNamesThanItWasMadeFor) {
    std::wstring plain = L"plain";
    std::wstring wide = L"wide\U00010041";
    ValueIndex::Builder builder(&SameWide, 2);
    builder.Add(&plain, plain.c_str(), nullptr);
    builder.Add(&wide, wide.c_str(), nullptr);
    EXPECT_EQ(builder.Finish(), nullptr);

    ValueIndex::Builder full(&SameWide, 1);
    full.Add(&plain, plain.c_str(), nullptr);
    full.Add(&wide, L"more than it was made for", nullptr);
    EXPECT_EQ(full.Finish(), nullptr);
}

// The text of the value child `tag` as the tree's own search finds it.
std::string TreeAnswer(UNICODE_Catalog& root, const wchar_t* tag) {
    NodePtr node = root.children.impl->findKey(CTLG_VALUE, tag);
    auto* value = dynamic_cast<UNICODE_Obj*>(node.get());
    return value == nullptr ? "<null>" : Readable(value->value.get());
}

// A derived container that keeps the tree's ways is indexed like the tree; one that says
// it makes or drops nodes its own way is not.
class DerivedContainer : public CATALOG_Quorvel::UNICODE_Container {};
class UnindexedContainer : public CATALOG_Quorvel::UNICODE_Container {
  protected:
    bool indexesValues() const override { return false; }
};
// A derived container that makes nodes of its own class: its keys are read through the
// elements, and lookups still agree.
class OwnNodesContainer : public CATALOG_Quorvel::UNICODE_Container {
  protected:
    Node* makeNode(Node* parent, Node* left, Element& element, Node* right) override {
        return new TBATTREE::TBATtreeNode<Element>(parent, left, element, right);
    }
};

class CatalogIndex : public quorvel_test::CatalogFiles {
  protected:
    void SetUp() override {
        std::u16string body;
        for (const std::wstring& name : IndexedNames()) {
            std::u16string units(name.begin(), name.end());
            body += u"[" + units + u"]=\"t " + units + u"\"\r\n";
        }
        file = WriteFile("en.lang", u"[en]{" + body + u"[Branch]{[Inner]=\"in\"}}");
        more = WriteFile("more.lang", u"[en]{[Later]=\"later\"[a]=\"not the first\"}");
    }

    // Every lookup by a raw tag and by a handle agrees with the tree, present or missing.
    void ExpectAgreement(UNICODE_Catalog& root) {
        std::vector<std::wstring> probes = IndexedNames();
        for (const std::wstring& name : IndexedNames()) {
            probes.push_back(name + L"x");
            probes.push_back(L"\U00010000" + name);
            if (!name.empty()) {
                probes.push_back(name.substr(0, name.size() - 1));
                // The same name with its first unit widened beyond 16 bits: the tree
                // compares the low 16 bits only.
                probes.push_back(static_cast<wchar_t>(name[0] + 0x10000) + name.substr(1));
            }
        }
        for (const wchar_t* extra :
             {L"Later", L"Branch", L"Inner", L"Caller", L"Twice", L"wide\U00010041", L"wideA"}) {
            probes.emplace_back(extra);
        }
        for (const std::wstring& probe : probes) {
            SCOPED_TRACE(Readable(probe.c_str()));
            std::string expected = TreeAnswer(root, probe.c_str());
            UNICODE_Catalog::Text byRaw = root.FindValue(probe.c_str());
            UNICODE_Catalog::Text byHandle = root.FindValue(Wide(probe.c_str()));
            EXPECT_EQ(byRaw.isNull() ? "<null>" : Readable(byRaw.get()), expected);
            EXPECT_EQ(byHandle.get(), byRaw.get());
        }
    }

    std::string file;
    std::string more;
};

TEST_F(CatalogIndex, LookupsAgreeWithTheTreeAfterEveryChange) {
    UNICODE_Catalog_Ptr root = NewRoot();
    UNICODE_Catalog& r = *root.branch;
    // Loading a file again names its branch twice: the load fails after reading the
    // values before it, which is as good a change as any.
    auto load = [&](const std::string& path) { r.Load(path.c_str()); };
    auto valueNode = [&](const wchar_t* name) {
        NodePtr probe(new UNICODE_Obj(Wide(name), Wide(L"")));
        return r.children->find(probe);
    };
    struct Step {
        const char* what;
        std::function<void()> change;
        bool indexed;  // whether the catalog keeps an index afterwards
    } steps[] = {
        {"load", [&] { load(file); }, true},
        {"add a value of a stored name (nothing is added)",
         [&] { r.AddValue(Wide(L"a"), Wide(L"ignored")); }, true},
        {"add a new value", [&] { r.AddValue(Wide(L"Caller"), Wide(L"added")); }, false},
        {"load another file into it", [&] { load(more); }, true},
        {"add a branch", [&] { r.AddBranch(Wide(L"Caller")); }, false},
        {"load", [&] { load(file); }, true},
        {"detach a value through the children",
         [&] {
             NodePtr probe(new UNICODE_Obj(Wide(L"ab"), Wide(L"")));
             EXPECT_TRUE(r.children->detach(probe));
         },
         false},
        {"load", [&] { load(more); }, true},
        {"replace a stored value's text through a handle",
         [&] {
             NodePtr node = valueNode(L"abc");
             ASSERT_FALSE(node.isNull());
             dynamic_cast<UNICODE_Obj&>(*node).value = Wide(L"replaced");
         },
         true},
        {"rename a stored value through a handle",
         [&] {
             NodePtr node = valueNode(L"Later");
             ASSERT_FALSE(node.isNull());
             node->name = Wide(L"Renamed");
         },
         true},
        {"attach a second value of a stored name to the tree directly",
         [&] {
             NodePtr twice(new UNICODE_Obj(Wide(L"Form1->Caption"), Wide(L"second")));
             r.children->attach(twice);
             NodePtr again(new UNICODE_Obj(Wide(L"Twice"), Wide(L"1")));
             r.children->attach(again);
             NodePtr third(new UNICODE_Obj(Wide(L"Twice"), Wide(L"2")));
             r.children->attach(third);
         },
         false},
        {"load over the doubled names", [&] { load(more); }, true},
        {"read a body from the caller's tokenizer",
         [&] {
             UNICODE_Catalog::Tokenizer tokenizer(new STRTOK_Quorvel::Strtok);
             tokenizer->SetSource(new Unicode_Src(L"[FromCaller]=\"c\"[a]=\"late\"}"));
             EXPECT_TRUE(r.ReadBody(tokenizer));
         },
         false},
        {"load", [&] { load(file); }, true},
        {"pop the last child", [&] { EXPECT_FALSE(r.children->pop(true).isNull()); }, false},
        {"load", [&] { load(file); }, true},
        {"discard the first child", [&] { EXPECT_TRUE(r.children->discard(false)); }, false},
        {"load", [&] { load(file); }, true},
        {"clear", [&] { r.children->clear(); }, false},
        {"load into the empty tree", [&] { load(file); }, true},
        {"add a value whose name has a unit above 0xFFFF, then load",
         [&] {
             r.AddValue(Wide(L"wide\U00010041"), Wide(L"wide"));
             load(more);
         },
         false},
        {"replace the whole children tree",
         [&] { r.children = UNICODE_Catalog::Children(new CATALOG_Quorvel::UNICODE_Container); },
         false},
        {"load into the new tree", [&] { load(file); }, true},
        {"a children tree of a derived class, loaded",
         [&] {
             r.children = UNICODE_Catalog::Children(new DerivedContainer);
             load(file);
         },
         true},
        {"a children tree of a derived class that asks for no index, loaded",
         [&] {
             r.children = UNICODE_Catalog::Children(new UnindexedContainer);
             load(file);
         },
         false},
        {"a children tree of a derived class with nodes of its own, loaded",
         [&] {
             r.children = UNICODE_Catalog::Children(new OwnNodesContainer);
             load(file);
             load(more);
         },
         false},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        step.change();
        EXPECT_EQ(r.CurrentValueIndex() != nullptr, step.indexed);
        ExpectAgreement(r);
    }
}

TEST_F(CatalogIndex, AFailedLoadIndexesWhatWasRead) {
    std::string broken = WriteFile("broken.lang", u"[en]{[kept]=\"k\"[b]{}[b]{}[after]=\"a\"}");
    UNICODE_Catalog_Ptr root = NewRoot();
    EXPECT_TRUE(root->Load(broken.c_str()));
    ASSERT_NE(root->CurrentValueIndex(), nullptr);
    EXPECT_EQ(root->CurrentValueIndex()->size(), 1u);
    EXPECT_EQ(Readable(root->FindValue(L"kept").get()), "k");
    EXPECT_TRUE(root->FindValue(L"after").isNull());
}

}  // namespace
