#pragma once
// ThreadTexts: the handles GetText gives out without writing to memory other threads use.
// A handle sharing a catalog's text counts on the text's own package, so every thread
// that looks the tag up would write to that package's count (a locked increment, and a
// locked decrement when the handle goes), and threads looking up the same tags would pass
// its cache line to and fro. Instead each thread keeps, for an index and a slot of it, a
// stand-in package: it holds one handle to the text and counts the handles given out
// through it. A lookup of a tag the thread has looked up before writes only to the
// thread's own stand-in, and a handle keeps its text alive exactly as a handle to the
// catalog's package does (across reloads, the manager's end and the thread's end).
//
// A thread keeps the stand-ins of its last two indexes (two managers used in turn) until
// it looks something up in a third index, or ends: until then they keep the texts they
// stand in for, not the catalog. A process with one thread needs none.
// Thread-safety: each thread has its own tables; the handles go anywhere.

#include <quorvel/catalog/text_index.h>
#include <quorvel/smart/smart_string.h>

namespace MUTILANG_Quorvel {

class ThreadTexts {
  public:
    using Text = CATALOG_Quorvel::TextIndex::Text;

    // A handle to the array of `text`, a text handle FindText gave out of `index` (which
    // must stay alive for the call) with `slot`, counting on the calling thread's stand-in
    // for it. Where the
    // thread has no stand-in to offer (a process of one thread, out of memory, a call
    // nested in another on the thread, after the thread's end began) the handle shares
    // `text`'s own package.
    static SMART_STRING_Quorvel::UNICODEstring Share(const CATALOG_Quorvel::TextIndex& index,
                                                     size_t slot, const Text& text);
};

}  // namespace MUTILANG_Quorvel
