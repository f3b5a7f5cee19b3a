// libFuzzer target of the tokenizer against a model of it written here. The input is a
// program of operations: delimiter sets, wide and multibyte sources, tokens read as wide
// and as multibyte text, edits of the delimiter list through DelimiterSet(), walks of
// that list, and switches of source. After every operation the tokenizer must agree with
// the model: token states and texts, the answers of list operations, the list's order.

#include <clocale>
#include <cstdint>
#include <deque>
#include <iterator>
#include <string>

#include <quorvel/container/container.h>
#include <quorvel/strtok/strtok.h>
#include "support/glibc_codec.h"

namespace {

using STRTOK_Quorvel::FilterChar;
using STRTOK_Quorvel::Strtok;
using Element = FilterChar::Element;

constexpr const char* kTarget = "tokenizer";

void Check(bool holds, const char* what) {
    quorvel_fuzz::Check(holds, kTarget, what);
}

// The characters of every text and set: the reader's delimiters, text, a CJK unit, an
// accented one and both halves of a surrogate pair. The first eleven are ASCII.
constexpr wchar_t kAlphabet[] = {L'a', L'b', L' ', L'[',   L']',   L'"',   L'{',  L'}',
                                 L'(', L')', L'x', 0x4E2D, 0x00E9, 0xD83D, 0xDE00};
constexpr size_t kAsciiLetters = 11;

// Reads the input byte by byte; 0 once it is used up.
class Program {
  public:
    Program(const uint8_t* data, size_t size) : data(data), size(size) {}
    bool done() const { return at >= size; }
    uint8_t next() { return at < size ? data[at++] : 0; }
    wchar_t letter(bool asciiOnly) {
        size_t count = asciiOnly ? kAsciiLetters : std::size(kAlphabet);
        return kAlphabet[next() % count];
    }
    // A text of up to 23 letters; with the high bit of its length byte, repeated past 4100
    // units so that a run spans several blocks.
    std::wstring text(bool asciiOnly) {
        uint8_t length = next();
        std::wstring made;
        for (int i = 0; i < (length & 31) % 24; ++i) {
            made.push_back(letter(asciiOnly));
        }
        if ((length & 0x80) != 0 && !made.empty()) {
            while (made.size() < 4100) {
                made += made;
            }
        }
        return made;
    }

  private:
    const uint8_t* data;
    size_t size;
    size_t at = 0;
};

// What the tokenizer is meant to do. The filter classifies its current character when it
// reads it and again on SetDelimiters, but not on edits of the list: `currentState`
// keeps that classification, and a token begins by it.
class Model {
  public:
    void SetDelimiters(const std::wstring& chars) {
        list.assign(chars.rbegin(), chars.rend());  // attached from the last to the first
        if (hasSource && current() != 0) {
            currentState = Classify(current());
        }
    }
    void SetSource(const std::wstring& newText) {
        hasSource = true;
        text = newText;
        at = 0;
        currentState = Classify(current());
    }
    void DropSource() { hasSource = false; }

    // The next token: its state and, for the states 0 and 1, its units.
    uint8_t Read(std::wstring& units) {
        units.clear();
        if (!hasSource) {
            return STRTOK_Quorvel::STRTOK_NO_SOURCE;
        }
        if (currentState == STRTOK_Quorvel::STRTOK_END) {
            hasSource = false;
            return STRTOK_Quorvel::STRTOK_END;
        }
        units.push_back(text[at++]);
        if (currentState == STRTOK_Quorvel::STRTOK_TEXT) {
            while (current() != 0 && !Contains(current())) {
                units.push_back(text[at++]);
            }
        }
        uint8_t state = currentState;
        currentState = Classify(current());
        return state;
    }

    bool Contains(wchar_t c) const {
        for (wchar_t member : list) {
            if (member == c) {
                return true;
            }
        }
        return false;
    }

    std::deque<wchar_t> list;

  private:
    wchar_t current() const { return at < text.size() ? text[at] : 0; }
    uint8_t Classify(wchar_t c) const {
        if (c == 0) {
            return STRTOK_Quorvel::STRTOK_END;
        }
        return Contains(c) ? STRTOK_Quorvel::STRTOK_DELIMITER : STRTOK_Quorvel::STRTOK_TEXT;
    }

    bool hasSource = false;
    std::wstring text;
    size_t at = 0;
    uint8_t currentState = STRTOK_Quorvel::STRTOK_NO_SOURCE;
};

void ReadWide(Strtok& tokenizer, Model& model) {
    std::wstring expected;
    uint8_t state = model.Read(expected);
    STRTOK_Quorvel::Strtok_Unicode token(tokenizer);
    Check(token.state == state, "a wide token of another state");
    Check(token.isNull() == expected.empty(), "a wide token with or without text wrongly");
    Check(token.isNull() || expected == token.get(), "a wide token of another text");
}

void ReadMultibyte(Strtok& tokenizer, Model& model) {
    std::wstring units;
    uint8_t state = model.Read(units);
    std::string bytes;
    if (!units.empty() && !quorvel_fuzz::GlibcEncode(units, &bytes)) {
        state = STRTOK_Quorvel::STRTOK_CONVERT_FAIL;  // this token only
    }
    STRTOK_Quorvel::Strtok_MB token(tokenizer);
    Check(token.state == state, "a multibyte token of another state");
    bool hasText =
        state == STRTOK_Quorvel::STRTOK_TEXT || state == STRTOK_Quorvel::STRTOK_DELIMITER;
    Check(token.isNull() != hasText, "a multibyte token with or without text wrongly");
    Check(!hasText || bytes == token.get(), "a multibyte token of other bytes");
}

std::wstring Shown(const Element& element) {
    return element.isNull() ? std::wstring(L"-") : std::wstring(1, *element);
}

// Removes the first member equal to `c` from the model's list; false when there is none.
bool RemoveFirst(std::deque<wchar_t>& list, wchar_t c) {
    for (auto it = list.begin(); it != list.end(); ++it) {
        if (*it == c) {
            list.erase(it);
            return true;
        }
    }
    return false;
}

// Takes the head (last: the tail) off the model's list; "-" when it is empty.
std::wstring TakeEnd(std::deque<wchar_t>& list, bool last) {
    if (list.empty()) {
        return L"-";
    }
    wchar_t taken = last ? list.back() : list.front();
    last ? list.pop_back() : list.pop_front();
    return std::wstring(1, taken);
}

void EditList(Strtok& tokenizer, Model& model, Program& program) {
    SMART_PTR_Quorvel::Smart_Ptr<FilterChar> set = tokenizer.DelimiterSet();
    uint8_t operation = program.next() % 7;
    wchar_t c = program.letter(false);
    Element probe(new wchar_t(c));
    bool last = (program.next() & 1) != 0;
    switch (operation) {
        case 0:
            set->attach(probe);
            model.list.push_back(c);
            break;
        case 1:
            Check(set->detach(probe) == RemoveFirst(model.list, c), "detach answers wrongly");
            break;
        case 2: {
            bool expected = !model.list.empty();
            TakeEnd(model.list, last);
            Check(set->discard(last) == expected, "discard answers wrongly");
            break;
        }
        case 3:
            set->clear();
            model.list.clear();
            break;
        case 4: {
            bool present = RemoveFirst(model.list, c);
            Check(Shown(set->pump(probe)) == (present ? std::wstring(1, c) : L"-"),
                  "pump answers wrongly");
            break;
        }
        case 5:
            Check(Shown(set->pop(last)) == TakeEnd(model.list, last), "pop answers wrongly");
            break;
        default: {
            std::wstring expected =
                model.list.empty() ? L"-"
                                   : std::wstring(1, last ? model.list.back() : model.list.front());
            Check(Shown(set->peek(last)) == expected, "peek answers wrongly");
            Check(Shown(set->find(probe)) == (model.Contains(c) ? std::wstring(1, c) : L"-"),
                  "find answers wrongly");
        }
    }
    Check(set->isEmpty() == model.list.empty(), "isEmpty answers wrongly");
}

// The list walked from the head and from the tail matches the model's.
void WalkList(Strtok& tokenizer, const Model& model) {
    SMART_PTR_Quorvel::Smart_Ptr<CONTAINER::Iterator<Element>> it =
        tokenizer.DelimiterSet()->iterator();
    std::wstring forward;
    for (auto r = (*it)++; r.status == CONTAINER::ITERATOR_DELIVERED; r = (*it)++) {
        forward.push_back(*r);
    }
    it->rewind(0);
    std::wstring backward;
    for (auto r = (*it)--; r.status == CONTAINER::ITERATOR_DELIVERED; r = (*it)--) {
        backward.push_back(*r);
    }
    Check(forward == std::wstring(model.list.begin(), model.list.end()),
          "the list walks in another order");
    Check(backward == std::wstring(model.list.rbegin(), model.list.rend()),
          "the list walks back in another order");
}

// MB_Src borrows its text: the tokenizer's current source and the one replacing it stay
// alive in two slots.
void SetMultibyteSource(Strtok& tokenizer, Model& model, Program& program) {
    static std::string slots[2];
    static int slot = 0;
    std::wstring units = program.text(true);
    // Every letter is ASCII: one byte per unit under any of the supported locales.
    slots[slot].assign(units.begin(), units.end());
    tokenizer.SetSource(new MB_Src(slots[slot].c_str()));
    slot ^= 1;
    model.SetSource(units);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    Check(std::setlocale(LC_CTYPE, "C.UTF-8") != nullptr, "locale C.UTF-8 is missing");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Program program(data, size);
    Model model;
    Strtok tokenizer;
    std::wstring wideText[2];  // Unicode_Src borrows its text as well
    int wideSlot = 0;
    while (!program.done()) {
        switch (program.next() % 8) {
            case 0: {
                std::wstring chars;
                for (int n = program.next() % 5; n > 0; --n) {
                    chars.push_back(program.letter(false));
                }
                tokenizer.SetDelimiters(chars.c_str());
                model.SetDelimiters(chars);
                break;
            }
            case 1:
                wideText[wideSlot] = program.text(false);
                tokenizer.SetSource(new Unicode_Src(wideText[wideSlot].c_str()));
                model.SetSource(wideText[wideSlot]);
                wideSlot ^= 1;
                break;
            case 2:
                SetMultibyteSource(tokenizer, model, program);
                break;
            case 3:
                ReadWide(tokenizer, model);
                break;
            case 4:
                ReadMultibyte(tokenizer, model);
                break;
            case 5:
                EditList(tokenizer, model, program);
                break;
            case 6:
                WalkList(tokenizer, model);
                break;
            default:
                tokenizer.SetSource(static_cast<STRTOK_Quorvel::IStrtokUnicodeSource*>(nullptr));
                model.DropSource();
        }
    }
    // Drain what is left.
    for (int i = 0; i < 64; ++i) {
        ReadWide(tokenizer, model);
    }
    return 0;
}
