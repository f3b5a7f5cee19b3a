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

}  // namespace

Diagnostic& FileReport::Add(Severity severity, size_t at, std::string text) {
    items.push_back({severity, at, std::move(text), {}});
    return items.back();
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
    return static_cast<size_t>(std::count_if(items.begin(), items.end(), [](const Diagnostic& d) {
        return d.severity == Severity::Error;
    }));
}

size_t FileReport::Warnings() const {
    return items.size() - Errors();
}

void FileReport::Print(std::ostream& out, const Units& units) const {
    Print(out, Positions(units));
}

void FileReport::Print(std::ostream& out, const Positions& positions) const {
    std::vector<const Diagnostic*> ordered;
    for (const Diagnostic& item : items) {
        ordered.push_back(&item);
    }
    // The whole file's diagnostics (kNowhere) go first.
    std::stable_sort(ordered.begin(), ordered.end(), [](const Diagnostic* a, const Diagnostic* b) {
        return (a->at == kNowhere ? 0 : a->at + 1) < (b->at == kNowhere ? 0 : b->at + 1);
    });
    for (const Diagnostic* item : ordered) {
        out << Place(file, positions, item->at) << ": "
            << (item->severity == Severity::Error ? "error" : "warning") << ": " << item->text
            << "\n";
        for (const std::string& note : item->notes) {
            out << note << "\n";
        }
    }
}

}  // namespace LANGTOOL_Quorvel
