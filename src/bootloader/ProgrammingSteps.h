#pragma once
#include <functional>
#include <initializer_list>
#include <optional>

#include <QString>

#include "OrvantasLinkControl.h"

namespace orv {

// One step of a programming run and what its failure means.
struct ProgrammingStep {
    LinkFailure failure;
    std::function<bool()> run;
};

// Runs the steps in order up to the first failure; returns that step's failure, or nothing.
inline std::optional<LinkFailure> RunUntilFailure(std::initializer_list<ProgrammingStep> steps)
{
    for (const ProgrammingStep &step : steps)
        if (!step.run())
            return step.failure;
    return std::nullopt;
}

// The start of every main-processor programming: the port at the link setting, the progress shown at 0.
inline void BeginMainProgramming(OrvantasLinkControl &link, Integer port)
{
    link.PreparePort(port);
    link.setProgressVisible(true);
    link.setProgressValue(0);
    link.setProgressText(QStringLiteral("0%"));
}

// The end of it: on success the panel gets `settle` to restart, a failure is reported; the
// progress frame goes and the port is closed either way.
inline bool EndMainProgramming(OrvantasLinkControl &link, Integer port, std::optional<LinkFailure> failure,
                               const std::function<void()> &settle)
{
    if (!failure)
        settle();
    else
        link.Fail(*failure, port);
    link.setProgressVisible(false);
    if (link.port(port).isOpen())
        link.port(port).close();
    return !failure;
}

} // namespace orv
