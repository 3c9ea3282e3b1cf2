#pragma once
#include <functional>
#include <initializer_list>

#include <QString>

#include "OrvantasLinkControl.h"

namespace orv {

// One step of a programming run and the help code its failure raises.
struct ProgrammingStep {
    int help;
    std::function<bool()> run;
};

// Runs the steps in order up to the first failure; returns that step's help code, or 0.
inline int RunUntilFailure(std::initializer_list<ProgrammingStep> steps)
{
    for (const ProgrammingStep &step : steps)
        if (!step.run())
            return step.help;
    return 0;
}

// The start of every main-processor programming: the port at the link setting, the progress shown at 0.
inline void BeginMainProgramming(OrvantasLinkControl &link, Integer port)
{
    link.PreparePort(port);
    link.setProgressVisible(true);
    link.setProgressValue(0);
    link.setProgressText(QStringLiteral("0%"));
}

// The end of it: on success the panel gets `settle` to restart, on a failure its one help code is
// raised; the progress frame goes and the port is closed either way.
inline bool EndMainProgramming(OrvantasLinkControl &link, Integer port, int failure,
                               const std::function<void()> &settle)
{
    if (failure == 0)
        settle();
    else
        emit link.DisplayHelp(failure);
    link.setProgressVisible(false);
    if (link.port(port).isOpen())
        link.port(port).close();
    return failure == 0;
}

} // namespace orv
