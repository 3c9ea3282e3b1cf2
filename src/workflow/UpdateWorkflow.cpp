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

void UpdateWorkflow::RunEnded(const RunOutcome &outcome)
{
    if (!outcome.ok())
        m_runFailed = true;
    emit runEnded(outcome);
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

void UpdateWorkflow::ShowOutcome(const RunOutcome &outcome)
{
    // The step that failed may have shown the code already.
    if (const int code = HelpCodeFor(outcome); code >= 0 && code != m_shownHelp)
        ShowHelp(code);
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
        ShowHelp(SearchingHelp);
        m_package.ClearTempDirectory();
        return;
    }
    Job job(*this); // the outcome may program a panel
    if (m_searching)
        next.SecReprog = m_secReprogBeforeSearch;
    m_searching = false;
    SetButtons(next);
    if (m_closing || m_searchOnly)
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

RunOutcome UpdateWorkflow::ProgramPanel(Integer i, RunForm form)
{
    const RunKind kind = form == RunForm::Automatic ? RunKind::Update : RunKind::UpdateSelected;
    // Both images are read before the panel hears anything, so a broken package never starts a
    // programming; the main image goes first because its read extracts the package.
    if (!m_package.ReadMainImage(QString()) || !m_package.ReadSecondaryImage(QString())) {
        RunOutcome unread = RunOutcome::Failed(kind, i, RunProblem::PackageUnreadable);
        unread.readerHelp = ReaderHelp();
        return unread;
    }
    emit stageReached(RunStage::WritingMain);
    ShowHelp(WritingMainHelp);
    if (const LinkOutcome main = m_programming.ProgramOrvantaMain(i); !main)
        return RunOutcome::LinkFailed(kind, main);
    m_session.PortRecords[i].PanelType = m_session.package.PackageType;
    emit stageReached(RunStage::WritingSecondary);
    ShowHelp(WritingSecondaryHelp);
    if (const LinkOutcome secondary = m_programming.ProgramORV2(i, false); !secondary)
        return RunOutcome::LinkFailed(kind, secondary);
    emit stageReached(RunStage::Written);
    // ProgramORV2 ends by identifying the panel again: its record holds what the panel reports now.
    const PortRecord &after = m_session.PortRecords[i];
    if (!ReportsPackageFirmware(after, m_session.package)) {
        const QString reported = after.Identified && after.SecFound
                                     ? QStringLiteral("the panel reports main %1.%2 and secondary %3.%4")
                                           .arg(after.MainCodeMajor)
                                           .arg(after.MainCodeMinor)
                                           .arg(after.SecCodeMajor)
                                           .arg(after.SecCodeMinor)
                                     : QStringLiteral("the panel reports no secondary code");
        return RunOutcome::Failed(kind, i, RunProblem::NewFirmwareNotReported,
                                  reported + QStringLiteral(", the package holds main %1.%2 and secondary %3.%4")
                                                 .arg(m_session.package.PackageMainCode[0])
                                                 .arg(m_session.package.PackageMainCode[1])
                                                 .arg(m_session.package.PackageSecCode[0])
                                                 .arg(m_session.package.PackageSecCode[1]));
    }
    return RunOutcome::Written(kind, i);
}

RunOutcome UpdateWorkflow::ProgrammingRun(Integer i, RunForm form)
{
    RunRecorder record(history, *this, m_link, m_package, "update", i);
    SubLockButtons(3);
    record.outcome = ProgramPanel(i, form);
    ShowOutcome(record.outcome);
    m_package.ClearTempDirectory(); // the decrypted images are not needed once the panel is written
    SubLockButtons(1);
    return record.outcome;
}

std::optional<RunOutcome> UpdateWorkflow::ProgramFoundPanel(Integer i, bool automatic)
{
    if (!MayStart() || i < 0 || i >= PortCount || !m_session.PortRecords[i].Selectable)
        return std::nullopt;
    Job job(*this);
    return ProgrammingRun(i, automatic ? RunForm::Automatic : RunForm::Selected);
}

// ---- Recovery -------------------------------------------------------------------------------

std::optional<RunOutcome> UpdateWorkflow::EmergencyClick(int onlyPort)
{
    if (!MayStart())
        return std::nullopt;
    Job job(*this);
    const int shownBefore = m_shownHelp;
    ShowHelp(ChoosingFamilyHelp);
    const ChooserAnswer answer = chooseEmergencyType ? chooseEmergencyType() : ChooserAnswer{};
    if (answer.Canceled || m_closing) {
        // Nothing was searched: "please wait" would stay on an idle window.
        if (shownBefore >= 0)
            ShowHelp(shownBefore);
        m_package.ClearTempDirectory();
        return std::nullopt;
    }

    // The search and programming pump events: keep every button and the port grid out of reach
    // so nothing else can start on the same ports, then give the buttons back as they were.
    // The grid stays disabled, as after any single-port search; the labels were all rewritten.
    const ButtonStates before = m_buttons;
    SubLockButtons(3);
    m_link.DisableSelection();
    const std::optional<RunOutcome> outcome = EmergencyRun(answer.ChosenType, onlyPort);
    SetButtons(before);
    return outcome;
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

std::optional<RunOutcome> UpdateWorkflow::EmergencyRun(Integer type, int onlyPort)
{
    KeepLoadedPackage keep(m_session);
    const Integer port = m_programming.EmergencySearch(onlyPort);
    if (port < 0) {
        NoPanelFound();
        m_package.ClearTempDirectory();
        return std::nullopt;
    }
    if (m_closing) {
        m_package.ClearTempDirectory();
        return std::nullopt;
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
        record.outcome = RunOutcome::Failed(RunKind::Emergency, port, RunProblem::RecoveryImageUnusable, path);
        record.outcome.readerHelp = ReaderHelp();
        RecoveryImageRefused(path);
        m_package.ClearTempDirectory();
        return record.outcome;
    }
    ShowHelp(RecoveringHelp);
    if (const LinkOutcome written = m_programming.EmergencyProgramOrvanta(port); !written) {
        record.outcome = RunOutcome::LinkFailed(RunKind::Emergency, written);
        m_package.ClearTempDirectory();
        return record.outcome;
    }
    // Silent or without a secondary code, the panel did not recover: say so rather than leave
    // "please wait" on an idle window.
    record.outcome = m_link.FindSingleOrvanta(port)
                         ? RunOutcome::Written(RunKind::Emergency, port)
                         : RunOutcome::Failed(RunKind::Emergency, port, RunProblem::NotRecovered,
                                              QStringLiteral("no identification with a secondary code after the recovery"));
    ShowOutcome(record.outcome);
    m_package.ClearTempDirectory();
    return record.outcome;
}

std::optional<RunOutcome> UpdateWorkflow::SearchAndRepair(int onlyPort)
{
    if (!MayStart())
        return std::nullopt;
    Job job(*this);
    m_searchOnly = true;
    m_link.FindOrvantas();
    m_searchOnly = false;
    if (m_closing)
        return std::nullopt;
    const SearchResult outcome = SearchOutcome(m_session.PortRecords);
    if (outcome != SearchResult::SecondaryNeedsRepair) {
        ShowHelp(HelpCodeFor(outcome));
        return std::nullopt;
    }
    return FixSecondary(onlyPort);
}

std::optional<RunOutcome> UpdateWorkflow::FixSecondary(int onlyPort)
{
    if (!MayStart())
        return std::nullopt;
    Job job(*this);
    int found = FirstPortNeedingSecondaryRepair(m_session.PortRecords);
    if (onlyPort >= 0) {
        std::array<PortRecord, PortCount> only{};
        if (onlyPort < PortCount)
            only[onlyPort] = m_session.PortRecords[onlyPort];
        found = FirstPortNeedingSecondaryRepair(only);
    }
    if (found < 0) {
        m_package.ClearTempDirectory();
        return std::nullopt;
    }
    const Integer i = Integer(found);
    SubLockButtons(3);
    ShowHelp(RepairSearchingHelp);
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
        return std::nullopt;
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
        record.outcome = RunOutcome::Failed(RunKind::Repair, i, RunProblem::RecoveryImageUnusable, path);
        record.outcome.readerHelp = ReaderHelp();
        RecoveryImageRefused(path);
        m_package.ClearTempDirectory();
        SubLockButtons(4);
        return record.outcome;
    }
    ShowHelp(RepairWritingHelp);
    const LinkOutcome repaired = m_programming.ProgramORV2(i, true);
    record.outcome = repaired ? RunOutcome::Written(RunKind::Repair, i) : RunOutcome::LinkFailed(RunKind::Repair, repaired);
    SubLockButtons(4);
    if (repaired) {
        ButtonStates done = m_buttons;
        done.SecReprog = false;
        SetButtons(done);
    }
    ShowOutcome(record.outcome);
    m_package.ClearTempDirectory();
    return record.outcome;
}

} // namespace orv
