// The library's first static initialiser: the error message centre, then its default
// receiver, then the event factory. It runs at the highest user priority so that any
// later static initialiser (the conversion tokenizer among them) may already report.
// Defining TheErrMsgCenter here ties this file to every user of the centre.

#include <quorvel/platform/err_msg.h>
#include <quorvel/platform/event.h>

namespace ERRMSG_Quorvel {
ErrMsgCenter* TheErrMsgCenter = nullptr;
IErrMsgMember* TheDefaultErrMsgMember = nullptr;
}  // namespace ERRMSG_Quorvel

namespace EVENT_Quorvel {
IFactoryEvent* TheFactoryEvent = nullptr;
}  // namespace EVENT_Quorvel

namespace {

struct PlatformStaticInit {
    PlatformStaticInit() {
        ERRMSG_Quorvel::TheErrMsgCenter = new ERRMSG_Quorvel::ErrMsgCenter;
        ERRMSG_Quorvel::TheDefaultErrMsgMember = new ERRMSG_Quorvel::CErrMsgMemberWin32;
        EVENT_Quorvel::TheFactoryEvent = new EVENT_Quorvel::CFactoryEventWin32;
    }
};

// The three objects live until the process ends and are deliberately never deleted.
PlatformStaticInit platformStaticInit __attribute__((init_priority(101)));

}  // namespace
