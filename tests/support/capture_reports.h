#pragma once
// Test receiver for the error message centre: registers itself on construction,
// records every report (wide reports as UTF-16 units in a std::wstring, multibyte
// reports in a std::string) and unregisters on destruction.

#include <mutex>
#include <string>
#include <vector>

#include <quorvel/platform/err_msg.h>

namespace quorvel_test {

class CaptureReports : public ERRMSG_Quorvel::IErrMsgMember {
  public:
    CaptureReports() { ERRMSG_Quorvel::TheErrMsgCenter->AddMember(this); }
    ~CaptureReports() override { ERRMSG_Quorvel::TheErrMsgCenter->RemoveMember(this); }

    int ShowMsg(const char* text) override {
        std::lock_guard<std::mutex> hold(mutex_);
        multibyte_.emplace_back(text);
        order_.push_back(false);
        return 1;
    }
    int ShowMsg(const wchar_t* text) override {
        std::lock_guard<std::mutex> hold(mutex_);
        wide_.emplace_back(text);
        order_.push_back(true);
        return 1;
    }

    std::vector<std::wstring> wide() const {
        std::lock_guard<std::mutex> hold(mutex_);
        return wide_;
    }
    std::vector<std::string> multibyte() const {
        std::lock_guard<std::mutex> hold(mutex_);
        return multibyte_;
    }
    // Number of reports of either kind.
    size_t count() const {
        std::lock_guard<std::mutex> hold(mutex_);
        return order_.size();
    }
    void reset() {
        std::lock_guard<std::mutex> hold(mutex_);
        wide_.clear();
        multibyte_.clear();
        order_.clear();
    }

  private:
    mutable std::mutex mutex_;
    std::vector<std::wstring> wide_;
    std::vector<std::string> multibyte_;
    std::vector<bool> order_;  // true: wide
};

}  // namespace quorvel_test
