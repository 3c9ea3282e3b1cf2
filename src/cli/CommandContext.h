#pragma once
#include <memory>
#include <optional>

#include <QJsonValue>
#include <QList>
#include <QPair>
#include <QString>

#include "CliArguments.h"
#include "CliReporter.h"
#include "FirmwarePackage.h"
#include "OrvantasLinkControl.h"
#include "RunOutcome.h"
#include "Session.h"
#include "TracingPort.h"
#include "Types.h"

class QJsonDocument;

namespace orv {
class UpdateHistory;
class UpdateWorkflow;
} // namespace orv

namespace orv::cli {

// What every command that touches the working directories or the ports shares.
struct Context {
    Session session;
    std::shared_ptr<TraceLog> trace;
    std::unique_ptr<Reporter> reporter;
    std::unique_ptr<OrvantasLinkControl> link;
    std::unique_ptr<FirmwarePackage> package;
    bool json = false; // --json: stdout holds the document and nothing else
};

void Print(const QString &text);
void PrintJson(const QJsonDocument &doc);

// Prints "help N" for the last help shown (on stderr with --json) and gives ExitFailed.
int Failed(Context &c);
int FailedWith(Context &c, int code);

// Ready, or the status to leave with: the package argument (when `packagePath` is given), then the
// working directories, trace and engine.
inline constexpr int Ready = -1;
int Prepare(Context &c, const Arguments &args, QString *packagePath);

// The recovery model family of a panel type, as `emergency --model` takes it.
const QList<QPair<QString, Integer>> &Families();
// "" for a type of no family.
QString KnownFamilyOf(Integer type);
QString FamilyOf(Integer type);

// Details of the package into the globals, as loading it in the window does (help 18 on failure,
// with the reason a refused package was refused on stderr).
bool LoadDetails(Context &c, const QString &packagePath);
// A package that did not load: with --json, the document a script reads instead of "help N".
int LoadFailed(Context &c, const Arguments &args);

QJsonValue RefusalJson(const Context &c);
// The key ID the loaded package is signed with, or null.
QJsonValue SignerJson(const Context &c);

// The workflow the window runs, for a command that prints its outcome itself: only the codes that
// say what is going on ("please wait ...") as they come, and a refused run's reason.
void ShowWorkflowStates(Context &c, UpdateWorkflow &workflow);

// The base model of an `emergency --model` family; none for another word.
std::optional<Integer> FamilyBase(const QString &model);

// A run's end as the terminal shows it: the outcome's help text, its detail under it, then `next`
// (what the port is left as and what to do now). Failed... ends with "help N" and gives ExitFailed.
int Succeeded(Context &c, const RunOutcome &outcome, const QString &next);
int FailedWith(Context &c, const RunOutcome &outcome, const QString &next);
// A signal stopped the command before anything was written: ExitInterrupted.
int Stopped(Context &c);

// One history for every run of this command; a file that cannot be written is said once.
std::shared_ptr<UpdateHistory> MakeHistory(const Session &session);

} // namespace orv::cli
