#pragma once
#include <array>
#include <functional>
#include <memory>

#include <QByteArray>
#include <QObject>
#include <QString>

#include "Clock.h"
#include "LinkFailure.h"
#include "PanelIdentity.h"
#include "PanelLink.h"
#include "PortEvent.h"
#include "Session.h"
#include "SerialPort.h"

namespace orv {

// How the engine gets its sixteen ports: index 0..15 stands for COM index + 1.
using PortFactory = std::function<std::unique_ptr<SerialPort>(int index)>;

// The link control: owns the sixteen panel links and the three timers, runs the searches across
// ports (each port's findings go out as port events), and holds the progress frame and whether
// the grid takes clicks. The programming operations on its ports are PortProgramming's.
// No widgets here; every face (window, command line, tests) drives this same engine.
class OrvantasLinkControl : public QObject, private LinkReporter {
    Q_OBJECT
    LinkTimers m_timers; // first: the panel links refer to it
public:
    // The engine's waits run on `clock`: the real one in the programs.
    OrvantasLinkControl(Session &session, PortFactory factory, Clock &clock, QObject *parent = nullptr);
    OrvantasLinkControl(Session &session, PortFactory factory, QObject *parent = nullptr)
        : OrvantasLinkControl(session, std::move(factory), RealClock(), parent)
    {
    }
    ~OrvantasLinkControl() override;

    // ---- Public surface -------------------------------------------------------------------
    bool PlateIsCompatible(Integer OrvantaTypefromPort) const;
    void FindOrvantas();
    bool FindSingleOrvanta(Integer which);
    // While set and true, a one-port search ends before its next line setting, having found nothing:
    // a caller that searches again and again is told to stop.
    std::function<bool()> singleSearchAbandoned;
    // Whether the panel a record describes is one the loaded package is for, by the rules of the
    // search (`singlePort`: those of the one-port search), whatever codes it runs.
    bool MatchesPackage(const PortRecord &record, bool singlePort) const;
    // One identification request on port `which` at `lineSetting`, for a caller watching a panel it
    // knows: the port's record is left alone. A panel that answers is restarted, as after a search.
    struct Probe {
        bool opened = false; // false: the device is gone (or refused), see port(which).openFailure()
        QByteArray reply;    // a checked identification reply; empty when none came
    };
    Probe ProbeIdentification(Integer which, const QString &lineSetting);
    void StopNow();
    void EnableSelection();
    void DisableSelection();
    // Opens port i at the link setting, as every programming does, and leaves it open: whether
    // it opens, and why not, can then be read off the port.
    void OpenPortAtLinkSetting(int i);

    // Other processes are kept off every port this engine opened while a hold is alive; when the
    // last hold ends, the closed ports let go. Each public operation holds its ports, and a caller
    // whose job spans several operations (main then secondary programming) holds them across.
    class PortHold {
    public:
        explicit PortHold(OrvantasLinkControl &link) : m_link(link) { ++m_link.m_holds; }
        ~PortHold() { m_link.endHold(); }
        PortHold(const PortHold &) = delete;
        PortHold &operator=(const PortHold &) = delete;

    private:
        OrvantasLinkControl &m_link;
    };
    // Lets go of port i's lock now (a port the job no longer needs); a no-op while it is open.
    void releasePortLock(int i) { port(i).releaseLock(); }

    // The user picked the panel on port i: raises OrvantaSelected while the grid is enabled.
    void SelectPanel(int i);

    // ---- Visible state -------------------------------------------------------------------
    bool commFrameEnabled() const { return m_commFrameEnabled; }
    bool progressVisible() const { return m_progressVisible; }
    int progressMax() const { return m_progressMax; }
    int progressValue() const { return m_progressValue; }
    ProgressStep progressStep() const { return m_progressStep; }
    bool isSearching() const { return IsSearching; }
    bool stopRequested() const { return StopRequested; }

    // Port i, for its device name, why it does not open, and closing it.
    SerialPort &port(int i) { return panel(i).port(); }

    // Shown or hidden; announced when it changes.
    void setProgressVisible(bool visible) override;

signals:
    void Busy(bool State);
    // A conversation failed, or the user must be told something: the help code to show.
    void DisplayHelp(int ThisHelp);
    void OrvantaSelected(int PanelSelected);

    void portEvent(const orv::PortEvent &event);
    void commFrameEnabledChanged(bool enabled);
    void progressChanged();
    void portInfoChanged(int i); // device name or open failure of port i changed
    // Port i was opened to identify whatever answers on it: what its record held no longer stands.
    void identificationStarted(int i);

private:
    friend class ProgrammingAccess;  // the programming operations' narrow way in
    friend struct LinkControlAccess; // the tests' and the reply fuzzer's

    PanelLink &panel(int i) { return *m_links[i]; }

    // One search reply on port i judged and recorded; true: a panel with a secondary processor
    // (single search).
    bool HandleSearchReply(int i, bool singlePort);

    void setCommFrameEnabled(bool enabled); // announced when it changes

    // What the programmers report through their panel link.
    void Fail(const LinkOutcome &outcome) override; // DisplayHelp with its help code
    void setProgressMax(int max) override;
    void setProgressValue(int value) override;
    void setProgressStep(const ProgressStep &step) override;

    // Discovery steps.
    void ResetProgressDisplay();          // bar 0, "0%", then bar 10
    void OpenForSearch(int i);            // first opening, port event and record reset
    bool SendSearchRequest(int i, int k); // false when the port takes no part
    void FinishSearch(int i);             // the port's search is over: its final port event

    void endHold();

    Session &m_session;
    Clock &m_clock;
    int m_holds = 0;
    std::array<std::unique_ptr<PanelLink>, PortCount> m_links;
    bool m_commFrameEnabled = true;
    bool m_progressVisible = true;
    int m_progressMax = 100;
    int m_progressValue = 0;
    ProgressStep m_progressStep;
    bool IsSearching = false;
    bool StopRequested = false;
};

} // namespace orv
