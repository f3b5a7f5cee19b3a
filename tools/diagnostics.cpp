/*
 * Collects one file's diagnostics, keeps only the first `shown` errors and the first `shown`
 * warnings by place while counting the rest, and prints them in compiler form. Add appends each
 * diagnostic with a running `added` number. KeepShown sorts by InFileOrder and moves the surplus
 * into droppedErrors and droppedWarnings. Print prunes and sorts, then writes each diagnostic with
 * its notes, followed by one summary line. A place comes either from a line and column set by At
 * or from a unit offset that Positions turns into line and column.
 */
#include "diagnostics.h"

#include <algorithm>
#include <tuple>

namespace LANGTOOL_Quorvel {

namespace {

// An offset of kNowhere stands for the whole file, so only the file name is given.
std::string Place(const std::string& file, const Positions& positions, size_t at) {
    if (at == kNowhere) {
        return file;
    }
    Positions::LineColumn where = positions.At(at);
    return file + ":" + std::to_string(where.line) + ":" + std::to_string(where.column);
}

// A nonzero line, set through At, wins over the offset.
std::string Place(const std::string& file, const Positions& positions, const Diagnostic& item) {
    if (item.line != 0) {
        return file + ":" + std::to_string(item.line) + ":" + std::to_string(item.column);
    }
    return Place(file, positions, item.at);
}

// File order: the whole file's diagnostics first, then by place, then as added.
bool InFileOrder(const Diagnostic& a, const Diagnostic& b) {
    // Whole-file diagnostics get 0 so they sort first. Others compare by line or offset, then by
    // column (0 for offset-based ones), and `order` breaks ties, so no two keys are ever equal.
    auto key = [](const Diagnostic& d) {
        bool whole = d.line == 0 && d.at == kNowhere;
        return std::make_tuple(whole ? 0 : 1, d.line != 0 ? d.line : d.at, d.column, d.order);
    };
    return key(a) < key(b);
}

// For example, Count(1, "error") gives "1 more error" and Count(3, "warning") gives "3 more
// warnings".
std::string Count(size_t count, const char* what) {
    return std::to_string(count) + " more " + what + (count == 1 ? "" : "s");
}

}  // namespace

std::string Tag(std::wstring_view name) {
    return "[" + Quote(name) + "]";
}

Diagnostic& FileReport::At(Severity severity, size_t line, size_t column, std::string text) {
    Diagnostic& item = Add(severity, kNowhere, std::move(text));
    item.line = line;
    item.column = column;
    return item;
}

Diagnostic& FileReport::Add(Severity severity, size_t at, std::string text) {
    // Pruned now and then, so that a file with millions of mistakes takes little memory.
    if (shown != 0 && items.size() >= 4 * shown + 64) {
        KeepShown();
    }
    // Pruning runs before the push_back, so it cannot invalidate the reference returned. With
    // shown = 10 it runs once 104 items are held.
    items.push_back({severity, at, std::move(text), {}, added++});
    return items.back();
}

void FileReport::KeepShown() {
    if (shown == 0) {
        return;
    }
    // Sorting first makes the survivors the earliest in the file. Because `order` makes every key
    // unique, the unstable sort still gives a single result.
    std::sort(items.begin(), items.end(), InFileOrder);
    size_t errors = 0;
    size_t warnings = 0;
    // Counts kept items of each severity separately, so up to `shown` errors and `shown` warnings
    // survive; each one past that limit is counted as dropped.
    auto hidden = [&](const Diagnostic& item) {
        bool error = item.severity == Severity::Error;
        size_t& kept = error ? errors : warnings;
        if (kept < shown) {
            ++kept;
            return false;
        }
        ++(error ? droppedErrors : droppedWarnings);
        return true;
    };
    items.erase(std::remove_if(items.begin(), items.end(), hidden), items.end());
}

std::string FileReport::Note(const std::string& file, const Units& units, size_t at,
                             const std::string& text) {
    return Note(file, Positions(units), at, text);
}

std::string FileReport::Note(const std::string& file, const Positions& positions, size_t at,
                             const std::string& text) {
    return Place(file, positions, at) + ": note: " + text;
}

size_t FileReport::Errors() const {
    return droppedErrors +
           static_cast<size_t>(std::count_if(items.begin(), items.end(), [](const Diagnostic& d) {
               return d.severity == Severity::Error;
           }));
}

size_t FileReport::Warnings() const {
    // Every item that is not an error is a warning, so the warnings held are the items held minus
    // the errors held.
    return droppedWarnings + items.size() - (Errors() - droppedErrors);
}

void FileReport::Print(std::ostream& out, const Units& units) {
    Print(out, Positions(units));
}

void FileReport::Print(std::ostream& out, const Positions& positions) {
    // Pruning again here applies the limit to whatever was added since the last prune.
    KeepShown();
    std::stable_sort(items.begin(), items.end(), InFileOrder);
    for (const Diagnostic& item : items) {
        out << Place(file, positions, item) << ": "
            << (item.severity == Severity::Error ? "error" : "warning") << ": " << item.text
            << "\n";
        for (const std::string& note : item.notes) {
            out << note << "\n";
        }
    }
    // For example, 2 dropped errors and 1 dropped warning give "2 more errors and 1 more warning
    // not shown".
    if (droppedErrors + droppedWarnings > 0) {
        std::string more = droppedErrors > 0 ? Count(droppedErrors, "error") : "";
        if (droppedWarnings > 0) {
            more += (more.empty() ? "" : " and ") + Count(droppedWarnings, "warning");
        }
        out << file << ": note: " << more << " not shown (--max-errors " << shown
            << " shows the first " << shown << " of each; --max-errors 0 shows all)\n";
    }
}

}  // namespace LANGTOOL_Quorvel
