#pragma once
#include <array>
#include <functional>
#include <memory>

#include <QPointer>
#include <QTimer>
#include <QWidget>

#include "FirmwarePackage.h"
#include "HelpPresenter.h"
#include "PortGridPresenter.h"
#include "OrvantasLinkControl.h"
#include "Session.h"
#include "UpdateWorkflow.h"

class QFrame;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;

namespace orv {

class AboutWindow;
class DoEmergencySearchForm;
class LinkControlWidget;
class WindowFit;

// The program's only top-level window: file details, help panel, the link control and the
// seven command buttons. The behaviour lives in UpdateWorkflow; this class renders it.
class OrvantaUpdateForm : public QWidget {
    Q_OBJECT
public:
    // The engine's waits run on `clock`.
    OrvantaUpdateForm(Session &session, PortFactory factory, Clock &clock, QWidget *parent = nullptr);
    OrvantaUpdateForm(Session &session, PortFactory factory, QWidget *parent = nullptr)
        : OrvantaUpdateForm(session, std::move(factory), RealClock(), parent)
    {
    }
    ~OrvantaUpdateForm() override;

    // The start-up steps that follow the working directories: help 0, the help frame, the
    // caption, mode 0, and the package named on the command line (opened 500 ms later).
    void FormLoad(const QString &argumentString);

    void SubLockButtons(Integer ToThisMode);
    void CreateHelpString(int ThisHelp);
    void ShowHelp(int ThisHelp);

    // What the help panel shows, as stored (CR LF line ends, 00BBGGRR / 800000nn colours).
    QString helpCaption() const { return m_help.caption(); }
    const PortGridPresenter &grid() const { return m_grid; }
    ColorValue helpForeColor() const { return m_help.foreColor(); }
    ColorValue helpBackColor() const { return m_help.backColor(); }

    UpdateWorkflow &workflow() { return *m_workflow; }
    OrvantasLinkControl &link() { return *m_link; }
    FirmwarePackage &package() { return m_package; }

    // Ends the window as its frame's close does, answering any open dialog with Cancel first
    // (SIGTERM, SIGINT).
    void CloseOnRequest();
    // A close arrived while a job ran: the window stays until the job ends, and closes then
    // unless a run of it failed.
    bool closePending() const { return m_closePending; }

    // Seams for the faces that cannot show a dialog or end the process (tests).
    std::function<QString()> askForPackageFile;  // "" when cancelled
    std::function<void(int)> exitProgram;        // ends the event loop with a status

    // The controls at their fixed places, in a view that scrolls only on a screen too small for them.
    QScrollArea *contentView() const { return m_view; }

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void BuildContent();
    void BuildFileDetails();
    void BuildHelpPanel();
    void BuildButtons();
    void ConnectWorkflow();
    void RenderButtons();
    void RenderBoxes();
    void RenderHelp();
    void ApplyHelpColours();
    void FocusFirstEnabledButton();

    void LoadClick();
    void CommandAboutClick();
    void DoneClick();
    void Timer1Timer();
    ChooserAnswer AskEmergencyType();
    void JobEnded(bool runFailed);

    QString ChoosePackageFile();

    Session &m_session;
    std::unique_ptr<OrvantasLinkControl> m_link;
    FirmwarePackage m_package;
    std::unique_ptr<UpdateWorkflow> m_workflow;
    std::unique_ptr<DoEmergencySearchForm> m_chooser;
    QPointer<AboutWindow> m_about;
    bool m_endedByExit = false;
    bool m_closePending = false;

    HelpPresenter m_help;
    PortGridPresenter m_grid;
    QScrollArea *m_view = nullptr;
    QWidget *m_content = nullptr;
    WindowFit *m_fit = nullptr;

public:
    // Controls, by the names the rest of the system uses for them.
    QGroupBox *Frame3 = nullptr;
    QLabel *Label4 = nullptr;
    QLabel *Label8 = nullptr;
    QLineEdit *FilenameText = nullptr;
    QFrame *Line1 = nullptr;
    QLabel *Label6 = nullptr;
    QLabel *Label3 = nullptr;
    QLineEdit *MainPlateText = nullptr;
    std::array<QLabel *, 3> Label1{};
    QLineEdit *SerialNumberText = nullptr;
    QFrame *Line2 = nullptr;
    QLabel *Label2 = nullptr;
    QLineEdit *MainVersionText = nullptr;
    QLineEdit *SecVersionText = nullptr;
    QLabel *PackageStatus = nullptr; // the package's signer, or why it was refused
    QGroupBox *Frame4 = nullptr;
    QFrame *Shape1 = nullptr;
    QLabel *HelpLabel = nullptr;
    QLabel *ClosingNotice = nullptr; // shown while a close waits for a job to end
    LinkControlWidget *OrvantasLinkControl1 = nullptr;
    QGroupBox *Frame1 = nullptr;
    QPushButton *Load = nullptr;
    QPushButton *Find = nullptr;
    QPushButton *Stopper = nullptr;
    QPushButton *Emergency = nullptr;
    QPushButton *SecReprog = nullptr;
    QPushButton *CommandAbout = nullptr;
    QPushButton *Done = nullptr;
    QTimer Timer1;
};

} // namespace orv
