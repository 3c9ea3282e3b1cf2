// Writing the secondary image into the secondary processor through the main one.
#include "OrvantasLinkControl.h"

#include "PassThroughProtocol.h"
#include "ProgressCaption.h"
#include "Waits.h"

namespace orv {

bool OrvantasLinkControl::ProgramORV2(Integer Whichport, bool InEmergency)
{
    const PortHold hold(*this);
    if (Whichport < 0 || Whichport >= PortCount)
        return false;
    const Integer last = session().images.SecImageLast;
    // An image of one block (or none) still gets a bar whose maximum is above its minimum.
    const Integer total = last >= 1 ? last : Integer(1);

    setProgressVisible(true);
    setProgressValue(0);
    setProgressText(QStringLiteral("0%"));
    setProgressMax(total);

    StartTimeout(Timer2, SecondarySettleMs);
    WaitFullTimeout(Timer2);

    // After a normal update the main processor runs its new firmware, which may report new codes
    // (or another variant of the family); the repair's panel has not been changed since its search.
    const IdentityRule identity = InEmergency ? IdentityRule::Unchanged : IdentityRule::AfterMainUpdate;
    if (!ReconnectPanel(Whichport, identity)) {
        Fail(LinkFailure::NoAnswer, Whichport);
        CloseIfOpen(Whichport);
        setProgressVisible(false);
        return false;
    }
    PreparePort(Whichport);
    if (!OpenSecondaryLink(Whichport, InEmergency)) {
        CloseIfOpen(Whichport);
        setProgressVisible(false);
        return false;
    }

    // The last block goes first; block 0 last.
    for (Integer i = last; i >= 0; --i) {
        setProgressValue(last - i);
        setProgressText(SecondaryProgressCaption(Integer(last - i), total));
        if (!SendSecondaryBlock(i, Whichport)) {
            PollPanel(Whichport);
            ResetPanel(Whichport);
            setProgressValue(0);
            setProgressText(QStringLiteral("0%"));
            Fail(InEmergency ? LinkFailure::RecoverySecondaryImageRefused : LinkFailure::SecondaryImageRefused,
                 Whichport);
            setProgressVisible(false);
            return false;
        }
    }
    if (last < 1) {
        setProgressValue(total);
        setProgressText(SecondaryProgressCaption(total, total));
    }

    // The whole closing sequence runs whatever each step returns.
    bool ok = ResetSecondary(Whichport);
    ok = PollPanel(Whichport) && ok;
    ok = ResetPanel(Whichport) && ok;
    setProgressVisible(false);
    const bool found = FindSingleOrvanta(Whichport);
    if (ok && !found && !InEmergency) {
        // Nothing else said why the update failed: the panel no longer answers, or it answers
        // without its secondary processor. The repair's caller reports its own failure.
        Fail(session().PortRecords[Whichport].PanelFound ? LinkFailure::SecondaryMissingAfterUpdate
                                                         : LinkFailure::NoAnswer,
             Whichport);
    }
    setProgressVisible(false);
    return ok && found;
}

} // namespace orv
