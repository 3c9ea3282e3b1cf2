#pragma once
#include <functional>
#include <initializer_list>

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

} // namespace orv
