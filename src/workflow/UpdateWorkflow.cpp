#include "UpdateWorkflow.h"

#include <QTimer>

#include "DirectoryTrust.h"
#include "FirmwarePackage.h"
#include "HelpCatalogue.h"
#include "OrvantasLinkControl.h"
#include "RecoveryImages.h"
#include "RunHistory.h"
#include "SearchOutcome.h"

namespace orv {

namespace {

// Only the panel knows whether the new firmware took: its identification after the update must
// carry the package's main and secondary codes.
bool ReportsPackageFirmware(const PortRecord &r, const PackageGlobals &pkg)
{
    return r.Identified && r.SecFound && r.MainCodeMajor == pkg.PackageMainCode[0]
           && r.MainCodeMinor == pkg.PackageMainCode[1] && r.SecCodeMajor == pkg.PackageSecCode[0]
           && r.SecCodeMinor == pkg.PackageSecCode[1];
}

} // namespace

UpdateWorkflow::UpdateWorkflow(Session &session, OrvantasLinkControl &link, FirmwarePackage &package,
                               QObject *parent)
    : QObject(parent), m_session(session), m_link(link), m_programming(link), m_package(package)
{
    connect(&m_link, &OrvantasLinkControl::Busy, this, &UpdateWorkflow::Busy);
    connect(&m_link, &OrvantasLinkControl::DisplayHelp, this, &UpdateWorkflow::ShowHelp);
    connect(&m_link, &OrvantasLinkControl::OrvantaSelected, this, &UpdateWorkflow::OrvantaSelected);
    m_package.showHelp = [this](int code) { ShowHelp(code); };
}

UpdateWorkflow::Job::Job(UpdateWorkflow &flow) : m_flow(flow), m_hold(flow.m_link)
{
    if (m_flow.m_jobDepth++ == 0)
        m_flow.m_runFailed = false;
}

UpdateWorkflow::Job::~Job()
{
    if (--m_flow.m_jobDepth > 0)
        return;
    m_flow.m_package.ClearTempDirectory();
    emit m_flow.jobEnded(m_flow.m_runFailed);
}

UpdateWorkflow::KeepLoadedPackage::KeepLoadedPackage(Session &session)
    : m_session(session), m_loaded(session.package)
{
}

UpdateWorkflow::KeepLoadedPackage::~KeepLoadedPackage()
{
    m_session.package = m_loaded;
}

void UpdateWorkflow::RequestClose()
{
    m_closing = true;
    if (m_link.isSearching())
        m_link.StopNow();
    // A search that is only announcing its start clears its stop request; stop it at its first wait.
    QTimer::singleShot(0, &m_link, [link = &m_link] {
        if (link->isSearching())
            link->StopNow();
    });
}

void UpdateWorkflow::CancelClose()
{
    m_closing = false;
}

void UpdateWorkflow::RunEnded(bool ok)
{
    if (!ok)
        m_runFailed = true;
    emit runEnded(ok);
}

void UpdateWorkflow::SubLockButtons(Integer ToThisMode)
{
    ButtonStates next = m_buttons;
    if (orv::SubLockButtons(next, ToThisMode))
        SetButtons(next);
}

void UpdateWorkflow::ShowHelp(int ThisHelp)
{
    const int copy = ThisHelp;
    m_shownHelp = copy;
    emit helpRequested(copy);
}

void UpdateWorkflow::SetButtons(const ButtonStates &buttons)
{
    m_buttons = buttons;
    emit buttonsChanged();
}

void UpdateWorkflow::SetBoxes(const FileDetailsBoxes &boxes)
{
    m_boxes = boxes;
    emit boxesChanged();
}

// ---- Buttons --------------------------------------------------------------------------------

void UpdateWorkflow::FindClick()
{
    if (!MayStart())
        return;
    Job job(*this);
    m_link.FindOrvantas();
}

void UpdateWorkflow::StopperClick()
{
    m_link.StopNow();
}

void UpdateWorkflow::OpenPackage()
{
    if (!MayStart())
        return;
    Job job(*this);
    if (!m_package.ExtractDetails()) {
        // Help 18 is shown; a refused package also says why beside the package name.
        FileDetailsBoxes refused = m_boxes;
        refused.PackageStatus = m_package.RefusalReason;
        refused.PackageRefused = !m_package.RefusalReason.isEmpty();
        SetBoxes(refused);
        return;
    }

    bool nameOk = false;
    const QString name = StripFileName(m_package.PackagePath, &nameOk);
    if (!nameOk)
        return; // a name too short to hold an extension ends the load without a word
    FileDetailsBoxes boxes = m_boxes;
    boxes.FilenameText = name;
    const auto &signer = m_package.Loaded->signer;
    boxes.PackageStatus = signer ? QStringLiteral("signed by %1").arg(signer->keyId) : QString();
    boxes.PackageRefused = false;
    SetBoxes(boxes);

    if (!m_package.ReadPanelDetails()) {
        // Help 18 is shown by the reader; the serial box keeps what it showed.
        boxes.MainPlateText.clear();
        boxes.MainVersionText.clear();
        boxes.SecVersionText.clear();
        boxes.FilenameText.clear();
        boxes.PackageStatus.clear();
        SetBoxes(boxes);
        SubLockButtons(1);
        return;
    }
    const DetailsTexts details = DetailsTextsFor(m_session.package);
    boxes.MainPlateText = details.MainPlateText;
    boxes.MainVersionText = details.MainVersionText;
    boxes.SecVersionText = details.SecVersionText;
    boxes.SerialNumberText = details.SerialNumberText;
    SetBoxes(boxes);
    SubLockButtons(2);
    if (m_closing)
        return;
    m_link.FindOrvantas();
}

// ---- Search results and panel selection -----------------------------------------------------

void UpdateWorkflow::Busy(bool State)
{
    ButtonStates next = m_buttons;
    ApplySearchState(next, State);

    if (State) {
        // A repair started now would run nested inside the search, on the ports it holds.
        if (!m_searching)
            m_secReprogBeforeSearch = m_buttons.SecReprog;
        m_searching = true;
        next.SecReprog = false;
        SetButtons(next);
        ShowHelp(1);
        m_package.ClearTempDirectory();
        return;
    }
    Job job(*this); // the outcome may program a panel
    if (m_searching)
        next.SecReprog = m_secReprogBeforeSearch;
    m_searching = false;
    SetButtons(next);
    if (m_closing)
        return; // stopped for a close: nothing may start on a panel now

    const SearchResult outcome = SearchOutcome(m_session.PortRecords);
    if (m_link.stopRequested() && outcome != SearchResult::NoPortFound) {
        // The user stopped the search: what it found stays on the grid, and nothing is written
        // until a panel is clicked or a new search is started.
        ShowHelp(SearchStopped);
        m_link.EnableSelection();
        m_package.ClearTempDirectory();
        return;
    }
    switch (outcome) {
    case SearchResult::SecondaryNeedsRepair: {
        ShowHelp(HelpCodeFor(outcome));
        SubLockButtons(4);
        ButtonStates repair = m_buttons;
        repair.SecReprog = true;
        SetButtons(repair);
        break;
    }
    case SearchResult::SeveralMatch:
        ShowHelp(HelpCodeFor(outcome));
        m_link.EnableSelection();
        m_package.ClearTempDirectory();
        break;
    case SearchResult::OnlyOneMatches:
        for (Integer i = 0; i < PortCount; ++i)
            if (m_session.PortRecords[i].Selectable)
                ProgrammingRun(i, RunForm::Automatic);
        break;
    case SearchResult::NoPortFound:
    case SearchResult::NoPanelAnswered:
    case SearchResult::NoPanelMatches:
        ShowHelp(HelpCodeFor(outcome));
        m_package.ClearTempDirectory();
        break;
    }
}

void UpdateWorkflow::OrvantaSelected(int PanelSelected)
{
    if (!MayStart())
        return;
    Job job(*this);
    m_link.DisableSelection();
    if (PanelSelected >= 0 && PanelSelected < PortCount && m_session.PortRecords[PanelSelected].Selectable)
        ProgrammingRun(Integer(PanelSelected), RunForm::Selected);
    m_link.EnableSelection();
}

bool UpdateWorkflow::ProgramPanel(Integer i, RunForm form)
{
    // Both images are read before the panel hears anything, so a broken package never starts a
    // programming; the main image goes first because its read extracts the package.
    if (!m_package.ReadMainImage(QString()))
        return false;
    if (!m_package.ReadSecondaryImage(QString()))
        return false;
    emit stageReached(RunStage::WritingMain);
    ShowHelp(22);
    if (!m_programming.ProgramOrvantaMain(i))
        return false;
    m_session.PortRecords[i].PanelType = m_session.package.PackageType;
    emit stageReached(RunStage::WritingSecondary);
    ShowHelp(23);
    if (!m_programming.ProgramORV2(i, false))
        return false;
    emit stageReached(RunStage::Written);
    // ProgramORV2 ends by identifying the panel again: its record holds what the panel reports now.
    if (!ReportsPackageFirmware(m_session.PortRecords[i], m_session.package)) {
        ShowHelp(NewFirmwareNotReported);
        return false;
    }
    ShowHelp(form == RunForm::Automatic ? 8 : 24);
    return true;
}

void UpdateWorkflow::ProgrammingRun(Integer i, RunForm form)
{
    RunRecorder record(history, *this, m_link, m_package, "update", i);
    SubLockButtons(3);
    record.ok = ProgramPanel(i, form);
    m_package.ClearTempDirectory(); // the decrypted images are not needed once the panel is written
    SubLockButtons(1);
}

// ---- Recovery -------------------------------------------------------------------------------

void UpdateWorkflow::EmergencyClick(int onlyPort)
{
    if (!MayStart())
        return;
    Job job(*this);
    const int shownBefore = m_shownHelp;
    ShowHelp(25);
    const ChooserAnswer answer = chooseEmergencyType ? chooseEmergencyType() : ChooserAnswer{};
    if (answer.Canceled || m_closing) {
        // Nothing was searched: "please wait" would stay on an idle window.
        if (shownBefore >= 0)
            ShowHelp(shownBefore);
        m_package.ClearTempDirectory();
        return;
    }

    // The search and programming pump events: keep every button and the port grid out of reach
    // so nothing else can start on the same ports, then give the buttons back as they were.
    // The grid stays disabled, as after any single-port search; the labels were all rewritten.
    const ButtonStates before = m_buttons;
    SubLockButtons(3);
    m_link.DisableSelection();
    EmergencyRun(answer.ChosenType, onlyPort);
    SetButtons(before);
}

bool UpdateWorkflow::MayStart()
{
    if (m_closing)
        return false;
    // Somebody else's History/ could turn the record of a run into a lie: refuse before a search.
    const QString why = HistoryDirectoryProblem(m_session.paths.AppPath);
    if (why.isEmpty())
        return true;
    emit runRefused(why);
    return false;
}

void UpdateWorkflow::RecoveryImageRefused(const QString &path)
{
    // Its help code says the file is unusable; an unsigned image says why beside it. Without a
    // named image the reader read the package, whose refusal the load already told.
    if (!path.isEmpty() && !m_package.RefusalReason.isEmpty())
        emit runRefused(m_package.RefusalReason);
}

void UpdateWorkflow::NoPanelFound()
{
    emit noPanelFound();
    ShowHelp(HelpCodeFor(SearchResult::NoPanelAnswered));
}

void UpdateWorkflow::EmergencyRun(Integer type, int onlyPort)
{
    KeepLoadedPackage keep(m_session);
    const Integer port = m_programming.EmergencySearch(onlyPort);
    if (port < 0) {
        NoPanelFound();
        m_package.ClearTempDirectory();
        return;
    }
    if (m_closing) {
        m_package.ClearTempDirectory();
        return;
    }
    RunRecorder record(history, *this, m_link, m_package, "emergency", port);

    QString path;
    const QString name = EmergencyMainImageName(type);
    if (!name.isEmpty()) {
        m_session.package.PackageType = type;
        path = RecoveryImagePath(m_session.paths.AppPath, name);
        record.imageKnown(path, type);
    }
    if (!m_package.ReadMainImage(path)) {
        RecoveryImageRefused(path);
        m_package.ClearTempDirectory();
        return;
    }
    ShowHelp(26);
    if (!m_programming.EmergencyProgramOrvanta(port)) {
        m_package.ClearTempDirectory();
        return;
    }
    // Silent or without a secondary code, the panel did not recover: say so rather than leave
    // "please wait" on an idle window.
    record.ok = m_link.FindSingleOrvanta(port);
    ShowHelp(record.ok ? 8 : 27);
    m_package.ClearTempDirectory();
}

void UpdateWorkflow::FixSecondary()
{
    if (!MayStart())
        return;
    Job job(*this);
    const int found = FirstPortNeedingSecondaryRepair(m_session.PortRecords);
    if (found < 0) {
        m_package.ClearTempDirectory();
        return;
    }
    const Integer i = Integer(found);
    SubLockButtons(3);
    ShowHelp(31);
    const PortRecord offered = m_session.PortRecords[i];
    m_programming.FindSingleSecondary(i);
    const bool answered = m_session.PortRecords[i].Identified;
    if (!answered) {
        // The panel no longer answers: keep what the search learnt, so the repair can be tried
        // again once it is powered and connected.
        m_session.PortRecords[i] = offered;
        NoPanelFound();
    }
    if (!answered || m_closing) {
        m_package.ClearTempDirectory();
        SubLockButtons(4);
        return;
    }
    RunRecorder record(history, *this, m_link, m_package, "fix-secondary", i);

    const Integer model = m_session.PortRecords[i].PanelType;
    const QString name = RepairSecondaryImageName(model);
    const QString path = RecoveryImagePath(m_session.paths.AppPath, name);
    if (!path.isEmpty())
        record.imageKnown(path, model);
    bool read = false;
    {
        // A named repair image is for the panel's own model, whatever the loaded package is for.
        KeepLoadedPackage keep(m_session);
        if (!name.isEmpty())
            m_session.package.PackageType = model;
        read = m_package.ReadSecondaryImage(path);
    }
    if (!read) {
        RecoveryImageRefused(path);
        m_package.ClearTempDirectory();
        SubLockButtons(4);
        return;
    }
    ShowHelp(32);
    const bool repaired = m_programming.ProgramORV2(i, true).ok();
    record.ok = repaired;
    SubLockButtons(4);
    if (repaired) {
        ButtonStates done = m_buttons;
        done.SecReprog = false;
        SetButtons(done);
        ShowHelp(33);
    } else {
        ShowHelp(34);
    }
    m_package.ClearTempDirectory();
}

} // namespace orv
