#include "OrvantaUpdateForm.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPainter>
#include <QPointer>
#include <QProxyStyle>
#include <QPushButton>
#include <QScrollArea>
#include <QStyleOptionButton>
#include <QStyleOptionGroupBox>
#include <QStylePainter>
#include <QVBoxLayout>

#include "AboutWindow.h"
#include "ClassicFont.h"
#include "ColorMapping.h"
#include "EmergencyChooser.h"
#include "HelpCatalogue.h"
#include "LinkControlWidget.h"
#include "StartUp.h"
#include "WindowFit.h"

namespace orv {

namespace {

const char *const ClosingNoticeText =
    "This window will close once the panel is safe. Keep the panel powered and connected until then.";

// Every package letter case, since the library may hold "p7.ovf" as well as "P7.OVF".
const char *const PackageFilter = "OVF (*.OVF *.OVf *.OvF *.Ovf *.oVF *.oVf *.ovF *.ovf)";

template <typename W>
W *Place(W *widget, const char *name, int left, int top, int width, int height)
{
    widget->setObjectName(QLatin1String(name));
    widget->setGeometry(left, top, width, height);
    return widget;
}

QLabel *Caption(QWidget *parent, const char *name, const char *text, int left, int top, int width,
                int height)
{
    return Place(new QLabel(QLatin1String(text), parent), name, left, top, width, height);
}

// A frame whose caption is shown by a label placed over it, so the frame draws only its outline.
class OverlaidCaptionFrame : public QGroupBox {
public:
    using QGroupBox::QGroupBox;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QStylePainter painter(this);
        QStyleOptionGroupBox option;
        initStyleOption(&option);
        option.text.clear();
        option.subControls &= ~QStyle::SC_GroupBoxLabel;
        painter.drawComplexControl(QStyle::CC_GroupBox, option);
    }
};

// The outline round the help text: one screen pixel wide and one screen pixel outside the text at
// any scaling. Placed one unit outside the text, it draws its line on the unit's innermost pixel.
class HelpOutline : public QFrame {
public:
    using QFrame::QFrame;

protected:
    void paintEvent(QPaintEvent *event) override
    {
        const qreal ratio = devicePixelRatioF();
        if (ratio <= 1.0) {
            QFrame::paintEvent(event);
            return;
        }
        const qreal line = 1.0 / ratio;
        const qreal gap = 1.0 - line; // from the frame's edge to the line
        const QRectF inner = QRectF(rect()).adjusted(gap, gap, -gap, -gap);
        QPainter painter(this);
        const QColor colour = palette().color(QPalette::WindowText);
        painter.fillRect(QRectF(inner.left(), inner.top(), inner.width(), line), colour);
        painter.fillRect(QRectF(inner.left(), inner.bottom() - line, inner.width(), line), colour);
        painter.fillRect(QRectF(inner.left(), inner.top(), line, inner.height()), colour);
        painter.fillRect(QRectF(inner.right() - line, inner.top(), line, inner.height()), colour);
    }
};

QLineEdit *DisplayBox(QWidget *parent, const char *name, int left, int top, int width, int height)
{
    auto *box = Place(new QLineEdit(parent), name, left, top, width, height);
    box->setReadOnly(true); // nothing reads the boxes back; they only show the package
    box->setFocusPolicy(Qt::ClickFocus);
    return box;
}

QFrame *HorizontalLine(QWidget *parent, const char *name, int x1, int y, int x2)
{
    auto *line = Place(new QFrame(parent), name, x1, y, x2 - x1 + 1, 1);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Plain);
    return line;
}

// Shortcut letters are underlined at all times, not only while Alt is held.
class UnderlinedShortcuts : public QProxyStyle {
public:
    int styleHint(StyleHint hint, const QStyleOption *option, const QWidget *widget,
                  QStyleHintReturn *returnData) const override
    {
        if (hint == QStyle::SH_UnderlineShortcut)
            return 1;
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }
};

QStyle *UnderlinedShortcutStyle()
{
    static QPointer<QStyle> style;
    if (!style) {
        style = new UnderlinedShortcuts;
        style->setParent(qApp); // lives as long as the application
    }
    return style;
}

// The captions are longer than the buttons are wide: they break onto a second line at a blank.
class WrappingButton : public QPushButton {
public:
    using QPushButton::QPushButton;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QStylePainter painter(this);
        QStyleOptionButton option;
        initStyleOption(&option);
        option.text.clear();
        painter.drawControl(QStyle::CE_PushButton, option);
        const int mnemonic = style()->styleHint(QStyle::SH_UnderlineShortcut, &option, this) ? Qt::TextShowMnemonic
                                                                                              : Qt::TextHideMnemonic;
        style()->drawItemText(&painter, rect().adjusted(3, 3, -3, -3), Qt::AlignCenter | Qt::TextWordWrap | mnemonic,
                              palette(), isEnabled(), text(), QPalette::ButtonText);
    }
};

// The caption's & marks its Alt letter; the tool-tip names the shortcut.
QPushButton *CommandButton(QWidget *parent, const char *name, const char *caption, const char *tip,
                           int left)
{
    auto *button = Place(new WrappingButton(QLatin1String(caption), parent), name, left, 16, 81, 41);
    button->setStyle(UnderlinedShortcutStyle());
    button->setToolTip(QStringLiteral("%1 (%2)").arg(QLatin1String(tip),
                                                     button->shortcut().toString(QKeySequence::NativeText)));
    button->setAutoDefault(false);
    return button;
}

} // namespace

OrvantaUpdateForm::OrvantaUpdateForm(Session &session, PortFactory factory, Clock &clock, QWidget *parent)
    : QWidget(parent),
      m_session(session),
      m_link(std::make_unique<OrvantasLinkControl>(session, std::move(factory), clock)),
      m_package(session),
      m_workflow(std::make_unique<UpdateWorkflow>(session, *m_link, m_package)),
      m_help(session),
      m_grid(*m_link)
{
    setObjectName(QStringLiteral("OrvantaUpdateForm"));
    setWindowTitle(QLatin1String(DesignCaption));
    // The layout was drawn for the classic 8-point dialog font; sized in pixels, the texts keep
    // within their boxes at every font DPI and scale.
    setFont(NarrowFont(8.25));

    BuildContent();
    BuildFileDetails();
    BuildHelpPanel();
    OrvantasLinkControl1 = new LinkControlWidget(*m_link, m_grid, m_content);
    OrvantasLinkControl1->setObjectName(QStringLiteral("OrvantasLinkControl1"));
    OrvantasLinkControl1->setGeometry(368, 0, 625, 321);
    BuildButtons();
    m_fit->apply();

    Timer1.setSingleShot(true);
    Timer1.setInterval(500);
    connect(&Timer1, &QTimer::timeout, this, &OrvantaUpdateForm::Timer1Timer);

    askForPackageFile = [this] { return ChoosePackageFile(); };
    exitProgram = [](int status) { QCoreApplication::exit(status); };
    ConnectWorkflow();
    RenderButtons();
}

OrvantaUpdateForm::~OrvantaUpdateForm()
{
    if (!m_endedByExit)
        m_package.ClearTempDirectory(); // the window object is going away
    // The grid renders the engine: let it go before the engine does.
    delete OrvantasLinkControl1;
    OrvantasLinkControl1 = nullptr;
}

void OrvantaUpdateForm::BuildContent()
{
    // The layout is fixed in pixels at 96 dpi; Qt's high-dpi scaling keeps its proportions
    // elsewhere. Where the screen cannot hold it whole, it scrolls rather than being cut.
    m_content = new QWidget;
    m_content->setObjectName(QStringLiteral("FormContent"));
    m_content->setFixedSize(999, 391);
    m_view = new QScrollArea(this);
    m_view->setObjectName(QStringLiteral("FormView"));
    m_view->setFrameShape(QFrame::NoFrame);
    m_view->setFocusPolicy(Qt::NoFocus); // the tab order is the controls' own
    m_view->setWidget(m_content);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_view);
    m_fit = new WindowFit(this, m_view);
}

void OrvantaUpdateForm::BuildFileDetails()
{
    Frame3 = Place(new OverlaidCaptionFrame(QStringLiteral("File details"), m_content), "Frame3", 8, 0, 353, 153);
    Label4 = Caption(Frame3, "Label4", "File details", 8, 0, 49, 17);
    Label4->setAutoFillBackground(true); // stands for the frame's caption
    QFont captionFont = font();
    captionFont.setPixelSize(10);
    Label4->setFont(captionFont);
    Label8 = Caption(Frame3, "Label8", "Filename", 16, 24, 49, 17);
    FilenameText = DisplayBox(Frame3, "FilenameText", 64, 24, 273, 19);
    Line1 = HorizontalLine(Frame3, "Line1", 8, 48, 344);
    Label6 = Caption(Frame3, "Label6", "For target", 16, 56, 97, 17);
    Label3 = Caption(Frame3, "Label3", "Type", 32, 72, 33, 17);
    MainPlateText = DisplayBox(Frame3, "MainPlateText", 64, 72, 81, 19);
    Label1[2] = Caption(Frame3, "Label1_2", "Serial number", 160, 72, 73, 17);
    SerialNumberText = DisplayBox(Frame3, "SerialNumberText", 240, 72, 97, 19);
    Line2 = HorizontalLine(Frame3, "Line2", 8, 96, 344);
    Label1[0] = Caption(Frame3, "Label1_0", "Firmware versions", 16, 104, 89, 17);
    Label2 = Caption(Frame3, "Label2", "Main", 32, 120, 57, 17);
    MainVersionText = DisplayBox(Frame3, "MainVersionText", 64, 120, 81, 19);
    Label1[1] = Caption(Frame3, "Label1_1", "Second", 160, 120, 49, 17);
    SecVersionText = DisplayBox(Frame3, "SecVersionText", 240, 120, 97, 19);
    // In the "For target" row, under the package name; a refusal's reason wraps onto a second
    // line, and its whole text is the tool-tip.
    PackageStatus = Caption(Frame3, "PackageStatus", "", 112, 50, 225, 22);
    PackageStatus->setTextFormat(Qt::PlainText);
    PackageStatus->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    PackageStatus->setWordWrap(true);
    PackageStatus->setFont(captionFont);
    for (QLabel *label : {Label4, Label8, Label6, Label3, Label1[0], Label1[1], Label1[2], Label2})
        FitLabelFont(label);
}

void OrvantaUpdateForm::BuildHelpPanel()
{
    Frame4 = Place(new QGroupBox(QStringLiteral("Help and hints"), m_content), "Frame4", 8, 152, 353, 233);
    Shape1 = Place(new HelpOutline(Frame4), "Shape1", 8, 16, 49, 41);
    Shape1->setFrameShape(QFrame::Box);
    Shape1->setFrameShadow(QFrame::Plain);
    Shape1->setLineWidth(1);
    HelpLabel = Place(new QLabel(Frame4), "HelpLabel", 8, 16, 337, 209);
    HelpLabel->setTextFormat(Qt::PlainText);
    HelpLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    HelpLabel->setAutoFillBackground(true);
    // The catalogue's longest lines just fill the panel; a wider face gets a smaller size.
    HelpLabel->setFont(NarrowFont(7.5));
    QStringList helpTexts;
    const SupportContact contact{m_session.settings.SupportEmail, m_session.settings.SupportPhone};
    for (int code = 0; code < 256; ++code)
        if (const auto help = HelpFor(code + 256, contact))
            helpTexts << QString(help->caption).replace(QLatin1String("\r\n"), QLatin1String("\n"));
    FitLabelFont(HelpLabel, helpTexts);
    // Named by its text (set with each change), described by its frame's title.
    HelpLabel->setAccessibleDescription(Frame4->title());
    HelpLabel->raise();
    ApplyHelpColours();

    ClosingNotice = Place(new QLabel(QLatin1String(ClosingNoticeText), Frame4), "ClosingNotice", 8, 177, 337, 48);
    ClosingNotice->setWordWrap(true);
    ClosingNotice->setAlignment(Qt::AlignCenter);
    ClosingNotice->setFrameShape(QFrame::Box);
    ClosingNotice->setAutoFillBackground(true);
    QFont bold = font();
    bold.setBold(true);
    ClosingNotice->setFont(bold);
    FitLabelFont(ClosingNotice);
    ClosingNotice->hide();
    ClosingNotice->raise();
}

void OrvantaUpdateForm::BuildButtons()
{
    Frame1 = Place(new QGroupBox(m_content), "Frame1", 368, 320, 625, 65);
    Load = CommandButton(Frame1, "Load", "&Load file", "Load orvanta firmware file", 8);
    Find = CommandButton(Frame1, "Find", "&Find Orvenda's", "Find Orvanta panels", 96);
    Stopper = CommandButton(Frame1, "Stopper", "&Stop Finding", "Stop searching for Orvanta panels", 184);
    Emergency = CommandButton(Frame1, "Emergency", "&Emergency Search",
                              "Search for Orvanta panels which have failed during normal  reprogram", 272);
    SecReprog = CommandButton(Frame1, "SecReprog", "F&ix Secondary",
                              "Search for Orvanta panels which have failed during normal  reprogram", 360);
    CommandAbout = CommandButton(Frame1, "CommandAbout", "&About", "information about this program", 448);
    Done = CommandButton(Frame1, "Done", "E&xit", "Exit", 536);
    // Tab follows reading order: the buttons as shown, then the port grid as one stop.
    const QList<QWidget *> order{Load, Find, Stopper, Emergency, SecReprog, CommandAbout, Done,
                                 OrvantasLinkControl1->portLabel(0)};
    for (qsizetype k = 1; k < order.size(); ++k)
        setTabOrder(order[k - 1], order[k]);

    connect(Load, &QPushButton::clicked, this, &OrvantaUpdateForm::LoadClick);
    connect(Find, &QPushButton::clicked, m_workflow.get(), &UpdateWorkflow::FindClick);
    connect(Stopper, &QPushButton::clicked, m_workflow.get(), &UpdateWorkflow::StopperClick);
    // A button's `checked` must not reach the recovery commands as a port: the window works on every port.
    connect(Emergency, &QPushButton::clicked, m_workflow.get(), [this] { m_workflow->EmergencyClick(); });
    connect(SecReprog, &QPushButton::clicked, m_workflow.get(), [this] { m_workflow->FixSecondary(); });
    connect(CommandAbout, &QPushButton::clicked, this, &OrvantaUpdateForm::CommandAboutClick);
    connect(Done, &QPushButton::clicked, this, &OrvantaUpdateForm::DoneClick);
}

void OrvantaUpdateForm::ConnectWorkflow()
{
    connect(m_workflow.get(), &UpdateWorkflow::helpRequested, &m_help, &HelpPresenter::present);
    connect(&m_help, &HelpPresenter::changed, this, &OrvantaUpdateForm::RenderHelp);
    connect(m_workflow.get(), &UpdateWorkflow::buttonsChanged, this, &OrvantaUpdateForm::RenderButtons);
    connect(m_workflow.get(), &UpdateWorkflow::boxesChanged, this, &OrvantaUpdateForm::RenderBoxes);
    connect(m_workflow.get(), &UpdateWorkflow::jobEnded, this, &OrvantaUpdateForm::JobEnded);
    m_workflow->chooseEmergencyType = [this] { return AskEmergencyType(); };
    // Nothing runs yet when a command is refused: a modal box stalls nothing.
    connect(m_workflow.get(), &UpdateWorkflow::runRefused, this, [this](const QString &why) {
        QMessageBox::warning(this, windowTitle(), why);
    });
}

void OrvantaUpdateForm::FormLoad(const QString &argumentString)
{
    // Whatever a crash or a kill left in Temp (decrypted firmware) goes before anything else runs.
    m_package.ClearTempDirectory();
    ShowHelp(0);
    // Frame the help text one pixel outside the label on every side.
    Shape1->setGeometry(HelpLabel->geometry().adjusted(-1, -1, 1, 1));
    setWindowTitle(WindowCaption());
    SubLockButtons(0);
    FocusFirstEnabledButton();

    const QString named = CommandLinePackage(argumentString);
    if (!named.isEmpty()) {
        m_package.PackagePath = named;
        Timer1.start();
    }
}

void OrvantaUpdateForm::FocusFirstEnabledButton()
{
    for (QPushButton *button : {Load, Find, Stopper, Emergency, SecReprog, CommandAbout, Done})
        if (button->isEnabled()) {
            button->setFocus(Qt::OtherFocusReason);
            return;
        }
}

void OrvantaUpdateForm::SubLockButtons(Integer ToThisMode)
{
    m_workflow->SubLockButtons(ToThisMode);
}

void OrvantaUpdateForm::ShowHelp(int ThisHelp)
{
    // Through the workflow, which remembers the text on display for a cancelled command.
    m_workflow->ShowHelp(ThisHelp);
}

void OrvantaUpdateForm::CreateHelpString(int ThisHelp)
{
    m_help.present(ThisHelp);
}

void OrvantaUpdateForm::RenderHelp()
{
    ApplyHelpColours();
    // Stored with CR LF; a label breaks lines on LF alone.
    HelpLabel->setText(QString(m_help.caption()).replace(QLatin1String("\r\n"), QLatin1String("\n")));
    // Raises the accessibility NameChanged event: a screen reader hears the new text.
    HelpLabel->setAccessibleName(HelpLabel->text());
}

void OrvantaUpdateForm::ApplyHelpColours()
{
    // System colours come from the window's own (untouched) palette.
    QPalette pal = HelpLabel->palette();
    pal.setColor(QPalette::WindowText, ToQColor(m_help.foreColor(), palette()));
    pal.setColor(QPalette::Window, ToQColor(m_help.backColor(), palette()));
    HelpLabel->setPalette(pal);
}

void OrvantaUpdateForm::RenderButtons()
{
    const ButtonStates &b = m_workflow->buttons();
    Load->setEnabled(b.Load);
    Find->setEnabled(b.Find);
    Stopper->setEnabled(b.Stopper);
    Emergency->setEnabled(b.Emergency);
    SecReprog->setEnabled(b.SecReprog);
    CommandAbout->setEnabled(b.CommandAbout);
    Done->setEnabled(b.Done);
}

void OrvantaUpdateForm::RenderBoxes()
{
    const FileDetailsBoxes &boxes = m_workflow->boxes();
    FilenameText->setText(boxes.FilenameText);
    MainPlateText->setText(boxes.MainPlateText);
    SerialNumberText->setText(boxes.SerialNumberText);
    MainVersionText->setText(boxes.MainVersionText);
    SecVersionText->setText(boxes.SecVersionText);
    PackageStatus->setText(boxes.PackageStatus);
    PackageStatus->setToolTip(boxes.PackageStatus);
    QPalette palette = Frame3->palette();
    if (boxes.PackageRefused)
        palette.setColor(QPalette::WindowText, Qt::red);
    PackageStatus->setPalette(palette);
}

QString OrvantaUpdateForm::ChoosePackageFile()
{
    QFileDialog dialog(this);
    dialog.setDirectory(m_session.paths.LibraryPath);
    dialog.setNameFilter(QLatin1String(PackageFilter));
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    return QDir::toNativeSeparators(dialog.selectedFiles().constFirst());
}

void OrvantaUpdateForm::LoadClick()
{
    // The user's choice replaces a package named on the command line that is not open yet;
    // otherwise that one would be loaded, and perhaps programmed, behind the open dialog.
    Timer1.stop();
    m_package.ClearTempDirectory();
    const QString chosen = askForPackageFile ? askForPackageFile() : QString();
    if (chosen.isEmpty())
        return; // cancelled: nothing more
    m_package.PackagePath = chosen;
    m_workflow->OpenPackage();
}

void OrvantaUpdateForm::Timer1Timer()
{
    Timer1.stop();
    m_workflow->OpenPackage();
}

void OrvantaUpdateForm::CommandAboutClick()
{
    // Window-modal without a local event loop: a search under way goes on while it is shown.
    if (m_about) {
        m_about->raise();
        m_about->activateWindow();
        return;
    }
    m_about = new AboutWindow(m_session.settings, this);
    m_about->setAttribute(Qt::WA_DeleteOnClose); // released after use
    m_about->open();
}

ChooserAnswer OrvantaUpdateForm::AskEmergencyType()
{
    // Made on first use; after a choice it is only hidden, so it remembers the last model.
    if (!m_chooser)
        m_chooser = std::make_unique<DoEmergencySearchForm>(this);
    const bool chosen = m_chooser->ShowModal();
    if (!chosen || m_chooser->Canceled) {
        m_chooser.reset(); // the next showing starts from a fresh window
        return ChooserAnswer{true, 0};
    }
    return ChooserAnswer{false, m_chooser->ChosenType};
}

void OrvantaUpdateForm::DoneClick()
{
    // Exit ends at once: no closing notifications, the temporary files stay. The ports still
    // must not be left open behind the process.
    m_endedByExit = true;
    for (int i = 0; i < PortCount; ++i)
        if (m_link->port(i).isOpen())
            m_link->port(i).close();
    m_package.ClearTempDirectory(); // no decrypted firmware stays behind
    hide();
    if (exitProgram)
        exitProgram(0);
}

void OrvantaUpdateForm::closeEvent(QCloseEvent *event)
{
    Timer1.stop();
    if (m_workflow->jobRunning()) {
        // A panel being written and then powered off is left in its bootloader: stay up until
        // the job ends (a search stops at once and programs nothing), then close.
        event->ignore();
        m_closePending = true;
        ClosingNotice->show();
        m_workflow->RequestClose();
        return;
    }
    // Close requested, then unloaded: each empties the temporary directory.
    m_package.ClearTempDirectory();
    event->accept();
    m_package.ClearTempDirectory();
}

void OrvantaUpdateForm::JobEnded(bool runFailed)
{
    if (!m_closePending)
        return;
    if (runFailed) {
        // The panel may sit in its bootloader or half-written: the failure's help text stays in
        // sight, and the window is usable again; the user's next close closes it.
        m_closePending = false;
        ClosingNotice->hide();
        m_workflow->CancelClose();
        return;
    }
    QTimer::singleShot(0, this, [this] { close(); });
}

void OrvantaUpdateForm::CloseOnRequest()
{
    // Answer every open dialog with Cancel, innermost first; a dialog that will not close ends the loop.
    for (int guard = 0; guard < 8; ++guard) {
        QWidget *modal = QApplication::activeModalWidget();
        if (!modal || modal == this || !modal->close())
            break;
    }
    if (m_about)
        m_about->close();
    close();
}

} // namespace orv
