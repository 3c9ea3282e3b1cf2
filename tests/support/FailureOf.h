#pragma once
// An outcome's failure as the tests' tables write it: its name, or "" for a success.
#include "LinkFailure.h"

namespace orv::test {

inline QString FailureOf(const LinkOutcome &outcome)
{
    return outcome.failure ? FailureName(*outcome.failure) : QString();
}

} // namespace orv::test
