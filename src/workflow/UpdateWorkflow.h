#pragma once
#include <functional>
#include <memory>
#include <optional>

#include <QObject>
#include <QString>

#include "ButtonModes.h"
#include "OrvantasLinkControl.h"
#include "PortProgramming.h"
#include "RunOutcome.h"
#include "RunStage.h"
#include "Session.h"

namespace orv {

class FirmwarePackage;
class UpdateHistory;

// What the "File details" boxes show.
struct FileDetailsBoxes {
    QString FilenameText;
    QString MainPlateText;
    QString SerialNumberText;
    QString MainVersionText;
    QString SecVersionText;
    // Beside the package: "signed by <key ID>", or why the last package was refused.
    QString PackageStatus;
    bool PackageRefused = false;

    friend bool operator==(const FileDetailsBoxes &, const FileDetailsBoxes &) = default;
};

// What the emergency chooser answered.
struct ChooserAnswer {
    bool Canceled = true;
    Integer ChosenType = 0;
};

// The main window's side of an update and of the recovery commands, without any widget:
// the window renders its button states, boxes and help codes; the command line ignores them.
class UpdateWorkflow : public QObject {
    Q_OBJECT
public:
    UpdateWorkflow(Session &session, OrvantasLinkControl &link, FirmwarePackage &package,
                   QObject *parent = nullptr);

    // Asks which model family a stuck panel is. Unset means cancelled.
    std::function<ChooserAnswer()> chooseEmergencyType;

    // Where every programming run is recorded; made under AppPath on the first run when unset.
    std::shared_ptr<UpdateHistory> history;

    // The next programming run tries again at a panel whose earlier run failed: its history line
    // carries the try's number and the first run's id. Unset: a run of its own.
    struct Attempt {
        int number = 2;
        QString firstRunId;
    };
    std::optional<Attempt> attempt;
    // The id of the last run recorded (its history line's run_id); empty before the first.
    QString lastRunId() const { return m_lastRunId; }

    const ButtonStates &buttons() const { return m_buttons; }
    const FileDetailsBoxes &boxes() const { return m_boxes; }

    void SubLockButtons(Integer ToThisMode);
    void ShowHelp(int ThisHelp);
    int shownHelp() const { return m_shownHelp; } // the last code asked for; -1: none yet
    // The help code of a run's outcome, unless it is already shown.
    void ShowOutcome(const RunOutcome &outcome);

    // A job (a load, a search, a programming run, a recovery command) is under way. The waits
    // pump events, so a close can arrive in the middle of one.
    bool jobRunning() const { return m_jobDepth > 0; }
    // The port (0..15) a programming or recovery run is writing now; -1 between runs.
    int runningPort() const { return m_runPort; }
    // The face is going away: a running search stops, and no programming starts from now on.
    // A programming run already under way goes on to its end, since a half-written panel is
    // stuck in its bootloader. jobEnded() follows once the current job has unwound.
    void RequestClose();
    bool closeRequested() const { return m_closing; }
    // The face stays after all (a run failed under a close request): commands may start again.
    void CancelClose();

    // ---- Buttons ----------------------------------------------------------------------------
    void FindClick();
    void StopperClick();
    // Opens package.PackagePath: details file, boxes, then the search for matching panels.
    void OpenPackage();
    // The recovery commands, each giving its run's outcome (none when no run started: cancelled,
    // refused, or no panel to work on). `onlyPort` (0..15) keeps the command to that port; -1: any.
    std::optional<RunOutcome> EmergencyClick(int onlyPort = -1);
    std::optional<RunOutcome> FixSecondary(int onlyPort = -1);

    // The repair as the command line runs it: a search of every port, then the repair of the panel
    // that answered without its secondary processor. None when no repair ran: the search was
    // stopped (closeRequested()), or found no such panel (its help code is shown).
    std::optional<RunOutcome> SearchAndRepair(int onlyPort);

    // Programs the panel the last search found on port i, as a click on it does (`automatic`: as
    // the search's only match, which the window programs unasked). None when no run started: the
    // face is closing, History/ is refused, or the port holds no panel this package may update.
    std::optional<RunOutcome> ProgramFoundPanel(Integer i, bool automatic);

    // ---- Link control events ----------------------------------------------------------------
    void Busy(bool State);
    void OrvantaSelected(int PanelSelected);

signals:
    void helpRequested(int ThisHelp); // the face shows the code (CreateHelpString)
    // How far a programming run got: what a panel is left as when the run stops there.
    void stageReached(orv::RunStage stage);
    void buttonsChanged();
    void boxesChanged();
    // A programming run or recovery run on a panel ended, its history line written. Written: the
    // panel confirmed the new firmware (or, after a repair or an emergency, answered as it must).
    void runEnded(const orv::RunOutcome &outcome);
    // A recovery command's search found no panel to work on: no run follows.
    void noPanelFound();
    // A run did not start: `why` is one line naming the file and what is wrong with it. Raised
    // before any panel heard anything when History/ cannot be trusted, and when a recovery image
    // is refused for want of a signature.
    void runRefused(const QString &why);
    // The outermost job returned; Temp is empty again. runFailed: a run of this job did not succeed.
    void jobEnded(bool runFailed);

private:
    friend class RunRecorder; // reports the end of each run it records

    // Counts nested jobs; the outermost one empties Temp whatever way it ends, so no decrypted
    // firmware stays on disk once a job is over. Its ports stay locked against other processes
    // from the search to the last identification.
    class Job {
    public:
        explicit Job(UpdateWorkflow &flow);
        ~Job();
        Job(const Job &) = delete;
        Job &operator=(const Job &) = delete;

    private:
        UpdateWorkflow &m_flow;
        OrvantasLinkControl::PortHold m_hold;
    };

    // The recovery commands work for one model; the loaded package's values come back after,
    // so a later search matches the panels the package is for.
    class KeepLoadedPackage {
    public:
        explicit KeepLoadedPackage(Session &session);
        ~KeepLoadedPackage();
        KeepLoadedPackage(const KeepLoadedPackage &) = delete;
        KeepLoadedPackage &operator=(const KeepLoadedPackage &) = delete;

    private:
        Session &m_session;
        PackageGlobals m_loaded;
    };

    enum class RunForm { Automatic, Selected };
    RunOutcome ProgrammingRun(Integer i, RunForm form);
    RunOutcome ProgramPanel(Integer i, RunForm form);
    std::optional<RunOutcome> EmergencyRun(Integer type, int onlyPort);
    // The code the package reader raised for the read that just failed.
    int ReaderHelp() const { return m_shownHelp; }
    void NoPanelFound(); // a recovery command's search found nothing: say so, typed and as help
    // A command may start: the face is not closing, and its runs can be recorded (else false, with
    // runRefused raised).
    bool MayStart();
    void RecoveryImageRefused(const QString &path);
    void SetButtons(const ButtonStates &buttons);
    void SetBoxes(const FileDetailsBoxes &boxes);
    void RunEnded(const RunOutcome &outcome);

    Session &m_session;
    OrvantasLinkControl &m_link;
    PortProgramming m_programming;
    FirmwarePackage &m_package;
    ButtonStates m_buttons;
    FileDetailsBoxes m_boxes;
    int m_jobDepth = 0;
    int m_runPort = -1;
    bool m_closing = false;
    bool m_runFailed = false; // in the current (or last) outermost job
    bool m_searching = false;
    bool m_searchOnly = false; // the caller decides what the search's end means
    bool m_secReprogBeforeSearch = false;
    int m_shownHelp = -1; // the last code asked for, so a cancelled command can put it back
    QString m_lastRunId;
};

} // namespace orv
