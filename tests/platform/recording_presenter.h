#pragma once
// Test presenter: installed for its lifetime in place of the platform's warning box,
// it records every text the platform layer is asked to show (wide text as UTF-8) and
// restores the previous presenter afterwards. Safe to call from several threads.

#include <cstddef>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include <quorvel/platform/message_box.h>

namespace quorvel_test {

class RecordingPresenter : public PLATFORM_Quorvel::IMessagePresenter {
  public:
    struct Shown {
        bool wide;
        std::string text;
        bool operator==(const Shown&) const = default;
    };

    RecordingPresenter() : previous_(PLATFORM_Quorvel::SetMessagePresenter(this)) {}
    ~RecordingPresenter() override { PLATFORM_Quorvel::SetMessagePresenter(previous_); }
    RecordingPresenter(const RecordingPresenter&) = delete;
    RecordingPresenter& operator=(const RecordingPresenter&) = delete;

    int ShowWarning(const char* text) override { return Record({false, text}); }
    int ShowWarning(const wchar_t* text) override {
        return Record({true, PLATFORM_Quorvel::Utf16ToUtf8(text)});
    }

    std::vector<Shown> shown() const {
        std::lock_guard<std::mutex> hold(mutex_);
        return shown_;
    }
    std::size_t count() const {
        std::lock_guard<std::mutex> hold(mutex_);
        return shown_.size();
    }

  private:
    int Record(Shown entry) {
        std::lock_guard<std::mutex> hold(mutex_);
        shown_.push_back(std::move(entry));
        return 1;
    }

    PLATFORM_Quorvel::IMessagePresenter* previous_;
    mutable std::mutex mutex_;
    std::vector<Shown> shown_;
};

}  // namespace quorvel_test
