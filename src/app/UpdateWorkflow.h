#pragma once
#include <functional>
#include <memory>

#include <QObject>
#include <QString>

#include "ButtonModes.h"
#include "Session.h"

namespace orv {

class OrvantasLinkControl;
class FirmwarePackage;
class UpdateHistory;

// What the "File details" boxes show.
struct FileDetailsBoxes {
    QString FilenameText;
    QString MainPlateText;
    QString SerialNumberText;
    QString MainVersionText;
    QString SecVersionText;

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

    const ButtonStates &buttons() const { return m_buttons; }
    const FileDetailsBoxes &boxes() const { return m_boxes; }

    void SubLockButtons(Integer ToThisMode);
    void ShowHelp(int ThisHelp);

    // ---- Buttons ----------------------------------------------------------------------------
    void FindClick();
    void StopperClick();
    // Opens package.PackagePath: details file, boxes, then the search for matching panels.
    void OpenPackage();
    void EmergencyClick();
    void FixSecondary();

    // ---- Link control events ----------------------------------------------------------------
    void Busy(bool State);
    void OrvantaSelected(int PanelSelected);

signals:
    void helpRequested(int ThisHelp); // the face shows the code (CreateHelpString)
    void buttonsChanged();
    void boxesChanged();

private:
    enum class RunForm { Automatic, Selected };
    void ProgrammingRun(Integer i, RunForm form);
    bool ProgramPanel(Integer i, RunForm form);
    void EmergencyRun(Integer type);
    void SetButtons(const ButtonStates &buttons);
    void SetBoxes(const FileDetailsBoxes &boxes);

    Session &m_session;
    OrvantasLinkControl &m_link;
    FirmwarePackage &m_package;
    ButtonStates m_buttons;
    FileDetailsBoxes m_boxes;
};

} // namespace orv
