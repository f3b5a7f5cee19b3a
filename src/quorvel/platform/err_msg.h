#pragma once
// The process-wide error message centre. Every failure the user must see is one
// text sent to TheErrMsgCenter->ShowMsg(...), which hands it to the top receiver of a
// stack of IErrMsgMember; the default receiver at the bottom shows a message box.
// Thread-safety: AddMember/RemoveMember run under the centre's lock; ShowMsg reads
// the top receiver without it, so a receiver must stay registered and alive while
// reports through it may be in progress.

#include <atomic>
#include <mutex>

#include <quorvel/platform/critical_sec.h>

namespace ERRMSG_Quorvel {

class ErrMsgCenter;

class IErrMsgMember {
  public:
    IErrMsgMember() = default;
    IErrMsgMember(const IErrMsgMember&) = delete;
    IErrMsgMember& operator=(const IErrMsgMember&) = delete;
    // Unregisters itself from its centre, if any.
    virtual ~IErrMsgMember();
    virtual int ShowMsg(const char* text) = 0;
    virtual int ShowMsg(const wchar_t* text) = 0;

  private:
    friend class ErrMsgCenter;
    // All three guarded by the lock of `center`.
    ErrMsgCenter* center = nullptr;
    IErrMsgMember* next = nullptr;  // towards the default receiver
    IErrMsgMember* prev = nullptr;  // towards the top
};

// Shows each text in the platform's warning box (one OK button, no caption); a null text
// shows nothing and gives 0.
class CErrMsgMemberWin32 : public IErrMsgMember {
  public:
    int ShowMsg(const char* text) override;
    int ShowMsg(const wchar_t* text) override;
};

class ErrMsgCenter {
  public:
    ErrMsgCenter();
    // Unlinks every receiver above the default one; receivers are not deleted.
    ~ErrMsgCenter();
    ErrMsgCenter(const ErrMsgCenter&) = delete;
    ErrMsgCenter& operator=(const ErrMsgCenter&) = delete;

    // AddMember and RemoveMember do nothing for a null member. ShowMsg shows nothing for a
    // null text and returns 0.
    void AddMember(IErrMsgMember* member) {
        (this->*entries.load(std::memory_order_acquire)->addMember)(member);
    }
    void RemoveMember(IErrMsgMember* member) {
        (this->*entries.load(std::memory_order_acquire)->removeMember)(member);
    }
    int ShowMsg(const char* text) {
        return (this->*entries.load(std::memory_order_acquire)->showMb)(text);
    }
    int ShowMsg(const wchar_t* text) {
        return (this->*entries.load(std::memory_order_acquire)->showWide)(text);
    }

  private:
    // The four entry points. They start as first-use variants that initialise the
    // centre once; initialisation swaps in the plain variants. The four pointers sit in
    // one table reached through one atomic pointer, so the swap is a single atomic store.
    struct EntryPoints {
        void (ErrMsgCenter::*addMember)(IErrMsgMember*);
        void (ErrMsgCenter::*removeMember)(IErrMsgMember*);
        int (ErrMsgCenter::*showMb)(const char*);
        int (ErrMsgCenter::*showWide)(const wchar_t*);
    };
    static const EntryPoints firstUseEntries;
    static const EntryPoints plainEntries;

    void Initialise();
    void FirstAddMember(IErrMsgMember* member);
    void FirstRemoveMember(IErrMsgMember* member);
    int FirstShowMsg(const char* text);
    int FirstShowMsg(const wchar_t* text);
    void PlainAddMember(IErrMsgMember* member);
    void PlainRemoveMember(IErrMsgMember* member);
    int PlainShowMsg(const char* text);
    int PlainShowMsg(const wchar_t* text);

    bool active = true;                                  // guarded by lock
    std::atomic<IErrMsgMember*> top{nullptr};            // read without lock by ShowMsg
    CRITICAL_SEC_Quorvel::ICriticalSec* lock = nullptr;  // made at first use
    std::atomic<const EntryPoints*> entries{&firstUseEntries};
    std::once_flag initOnce;
};

// Made by the library's first static initialiser, in this order; never destroyed.
extern ErrMsgCenter* TheErrMsgCenter;
extern IErrMsgMember* TheDefaultErrMsgMember;

}  // namespace ERRMSG_Quorvel
