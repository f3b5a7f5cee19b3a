#include "diagnostics.h"

#include <algorithm>

namespace LANGTOOL_Quorvel {

namespace {

std::string Place(const std::string& file, const Positions& positions, size_t at) {
    if (at == kNowhere) {
        return file;
    }
    Positions::LineColumn where = positions.At(at);
    return file + ":" + std::to_string(where.line) + ":" + std::to_string(where.column);
}

// File order: the whole file's diagnostics (kNowhere) first, then by offset, then as added.
bool InFileOrder(const Diagnostic& a, const Diagnostic& b) {
    size_t placeA = a.at == kNowhere ? 0 : a.at + 1;
    size_t placeB = b.at == kNowhere ? 0 : b.at + 1;
    return placeA != placeB ? placeA < placeB : a.order < b.order;
}

std::string Count(size_t count, const char* what) {
    return std::to_string(count) + " more " + what + (count == 1 ? "" : "s");
}

}  // namespace

std::string Tag(std::wstring_view name) {
    return "[" + Quote(name) + "]";
}

Diagnostic& FileReport::Add(Severity severity, size_t at, std::string text) {
    // Pruned now and then, so that a file with millions of mistakes takes little memory.
    if (shown != 0 && items.size() >= 4 * shown + 64) {
        KeepShown();
    }
    items.push_back({severity, at, std::move(text), {}, added++});
    return items.back();
}

void FileReport::KeepShown() {
    if (shown == 0) {
        return;
    }
    std::sort(items.begin(), items.end(), InFileOrder);
    size_t errors = 0;
    size_t warnings = 0;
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
    return droppedWarnings + items.size() - (Errors() - droppedErrors);
}

void FileReport::Print(std::ostream& out, const Units& units) {
    Print(out, Positions(units));
}

void FileReport::Print(std::ostream& out, const Positions& positions) {
    KeepShown();
    std::stable_sort(items.begin(), items.end(), InFileOrder);
    for (const Diagnostic& item : items) {
        out << Place(file, positions, item.at) << ": "
            << (item.severity == Severity::Error ? "error" : "warning") << ": " << item.text
            << "\n";
        for (const std::string& note : item.notes) {
            out << note << "\n";
        }
    }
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
