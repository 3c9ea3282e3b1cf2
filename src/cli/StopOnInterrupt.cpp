/*
 * Turns interrupts into the end of a command. While ports are searched, the first interrupt stops
 * the search and a second ends the process. During a recovery, the first asks the workflow to
 * close and a second names what the running port was left as, records the runs as interrupted and
 * ends. EndAtOnce removes job directories itself because `_Exit` runs no destructors or exit
 * handlers.
 */
#include "StopOnInterrupt.h"

#include <cstdio>
#include <cstdlib>

#include "CliCommands.h"
#include "JobDirectory.h"
#include "RunMarker.h"
#include "UpdateWorkflow.h"

namespace orv::cli {

[[noreturn]] void EndAtOnce(const Context &c, int status, const QStringList &alsoRemove)
{
    RemoveDirectoryTree(c.session.paths.TempPath);
    for (const QString &dir : alsoRemove)
        RemoveDirectoryTree(dir);
    // `_Exit` flushes no stdio buffers, so both streams are flushed here or their pending lines
    // are lost.
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(status);
}

bool SearchPorts(Context &c, Interrupts &interrupts)
{
    // The connection is undone once the search returns, so a later interrupt reaches only the
    // handlers the caller connects next.
    const auto onInterrupt = QObject::connect(&interrupts, &Interrupts::interrupted, c.link.get(), [&c](int n) {
        if (n > 1) {
            Reporter::error(QStringLiteral("stopped"));
            EndAtOnce(c, ExitInterrupted);
        }
        Reporter::error(QStringLiteral("interrupted: stopping the search"));
        c.link->StopNow();
    });
    c.link->FindOrvantas();
    c.package->ClearTempDirectory();
    QObject::disconnect(onInterrupt);
    // Any interrupt counted while the search ran makes this false, even when the search had
    // already ended by itself.
    return interrupts.count() == 0;
}

void StopRecoveryOnInterrupt(Context &c, Interrupts &interrupts, UpdateWorkflow &workflow,
                             std::function<QString(int com)> leftBehind)
{
    QObject::connect(&interrupts, &Interrupts::interrupted, &workflow, [&c, &workflow, leftBehind](int n) {
        if (n == 1) {
            Reporter::error(QStringLiteral("interrupted: a panel being written is finished first; nothing new starts. "
                                           "Interrupt again to stop at once."));
            workflow.RequestClose();
            return;
        }
        // Passed on as a COM number (index plus one); a negative index means no panel is being
        // written.
        const int port = workflow.runningPort();
        Reporter::error(port >= 0 ? leftBehind(port + 1) : QStringLiteral("stopped"));
        if (workflow.history)
            RunMarker::RecordAllInterrupted(*workflow.history);
        EndAtOnce(c, ExitInterrupted);
    });
}

} // namespace orv::cli
