/*
 * Keeps a stack of receivers, linked both ways, whose top gets every reported text, with the
 * default receiver fixed at the bottom. A centre starts on the first-use entry table; whichever
 * entry is called first runs Initialise once, which sets the top, makes the lock and swaps in the
 * plain table, so later calls skip that check. Adding and removing change the stack under the
 * lock, while showing only loads the top atomically. Destruction unlinks the receivers above the
 * default one and deletes the lock.
 */
#include <quorvel/platform/err_msg.h>

#include <quorvel/platform/event.h>
#include <quorvel/platform/message_box.h>

namespace ERRMSG_Quorvel {

// This goes through the centre's entry points, so it takes the centre's lock, and the centre
// ignores a member it does not hold.
IErrMsgMember::~IErrMsgMember() {
    if (center != nullptr) {
        center->RemoveMember(this);
    }
}

int CErrMsgMemberWin32::ShowMsg(const char* text) {
    return PLATFORM_Quorvel::ShowWarningBox(text);
}
int CErrMsgMemberWin32::ShowMsg(const wchar_t* text) {
    return PLATFORM_Quorvel::ShowWarningBox(text);
}

const ErrMsgCenter::EntryPoints ErrMsgCenter::firstUseEntries = {
    &ErrMsgCenter::FirstAddMember, &ErrMsgCenter::FirstRemoveMember,
    static_cast<int (ErrMsgCenter::*)(const char*)>(&ErrMsgCenter::FirstShowMsg),
    static_cast<int (ErrMsgCenter::*)(const wchar_t*)>(&ErrMsgCenter::FirstShowMsg)};

const ErrMsgCenter::EntryPoints ErrMsgCenter::plainEntries = {
    &ErrMsgCenter::PlainAddMember, &ErrMsgCenter::PlainRemoveMember,
    static_cast<int (ErrMsgCenter::*)(const char*)>(&ErrMsgCenter::PlainShowMsg),
    static_cast<int (ErrMsgCenter::*)(const wchar_t*)>(&ErrMsgCenter::PlainShowMsg)};

ErrMsgCenter::ErrMsgCenter() = default;

ErrMsgCenter::~ErrMsgCenter() {
    if (lock == nullptr) {
        return;  // never used: nothing is linked
    }
    bool clearedActive = false;
    {
        CRITICAL_SEC_Quorvel::CriticalSecHamdle hold(lock);
        if (active) {
            // This pops from the top down to the default receiver, which stays linked; for A, B,
            // default, the loop ends with the top at default and with A and B detached.
            IErrMsgMember* member = top.load();
            while (member != TheDefaultErrMsgMember && member != nullptr) {
                IErrMsgMember* below = member->next;
                top.store(below);
                member->next = nullptr;
                member->center = nullptr;
                if (below != nullptr) {
                    below->prev = nullptr;
                }
                member = below;
            }
            // With active false, PlainAddMember and PlainRemoveMember return at their first check.
            active = false;
            clearedActive = true;
        }
    }
    // The lock is deleted only after the guard has left it, since its holder must not destroy it.
    if (clearedActive) {
        delete lock;
    }
}

// Runs once per centre, also when several threads make their first call together.
void ErrMsgCenter::Initialise() {
    std::call_once(initOnce, [this] {
        top.store(TheDefaultErrMsgMember);
        if (lock == nullptr) {
            lock = CRITICAL_SEC_Quorvel::FactoryCriticalSecCreate();
        }
        // The release store follows the writes to top and lock, so a thread that acquires the
        // plain table also sees both.
        entries.store(&plainEntries, std::memory_order_release);
    });
}

// Initialise makes concurrent first callers wait until setup is done, then they take the plain
// path.
void ErrMsgCenter::FirstAddMember(IErrMsgMember* member) {
    Initialise();
    PlainAddMember(member);
}

void ErrMsgCenter::FirstRemoveMember(IErrMsgMember* member) {
    Initialise();
    PlainRemoveMember(member);
}

int ErrMsgCenter::FirstShowMsg(const char* text) {
    Initialise();
    return PlainShowMsg(text);
}

int ErrMsgCenter::FirstShowMsg(const wchar_t* text) {
    Initialise();
    return PlainShowMsg(text);
}

void ErrMsgCenter::PlainAddMember(IErrMsgMember* member) {
    CRITICAL_SEC_Quorvel::CriticalSecHamdle hold(lock);
    // A non-null center rejects a duplicate add or a member registered elsewhere; the default
    // receiver must stay at the bottom.
    if (member == nullptr || !active || member->center != nullptr ||
        member == TheDefaultErrMsgMember) {
        return;
    }
    IErrMsgMember* oldTop = top.load();
    member->center = this;
    member->next = oldTop;
    if (oldTop != nullptr) {
        oldTop->prev = member;
    }
    // The release store publishes the member's links before an unlocked ShowMsg can reach it.
    top.store(member, std::memory_order_release);
}

void ErrMsgCenter::PlainRemoveMember(IErrMsgMember* member) {
    CRITICAL_SEC_Quorvel::CriticalSecHamdle hold(lock);
    if (member == nullptr || !active || member->center != this ||
        member == TheDefaultErrMsgMember) {
        return;
    }
    if (member->next != nullptr) {
        member->next->prev = member->prev;
    }
    // A null prev means the member is the top: with A, B, default, removing A leaves B on top with
    // a null prev.
    if (member->prev == nullptr) {
        top.store(member->next, std::memory_order_release);
    } else {
        member->prev->next = member->next;
    }
    member->center = nullptr;
    member->prev = nullptr;
    member->next = nullptr;
}

// A null text reaches no receiver: receivers may count on a text to show.
int ErrMsgCenter::PlainShowMsg(const char* text) {
    return text == nullptr ? 0 : top.load(std::memory_order_acquire)->ShowMsg(text);
}

int ErrMsgCenter::PlainShowMsg(const wchar_t* text) {
    return text == nullptr ? 0 : top.load(std::memory_order_acquire)->ShowMsg(text);
}

}  // namespace ERRMSG_Quorvel
