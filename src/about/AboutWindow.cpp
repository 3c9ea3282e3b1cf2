#include "AboutWindow.h"

#include "ClassicFont.h"

#include "AppSettingsFile.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QFile>
#include <QFontDatabase>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QTextEdit>
#include <algorithm>
#include <functional>

#include "ContactLinks.h"
#include "RtfReader.h"
#include "Version.h"

namespace orv {

namespace {

constexpr int CopyrightYear = 2026;
// At 15 twips to a pixel, 4545 twips give 303 pixels and 5535 give 369.
constexpr int ClientWidth = 303;  // 4545 twips
constexpr int ClientHeight = 369; // 5535 twips
constexpr int RightMargin = 8;
// A licence is a few pages; anything far larger is not the file we ship.
constexpr qint64 MaxLicenceBytes = 4 * 1024 * 1024;

// An underlined font uses the narrow face; any other uses the pixel font of the classic sans
// family.
QFont SansFont(qreal pointSize, bool bold, bool underline = false)
{
    QFont f = underline ? NarrowFont(pointSize, bold) : PixelFont(ClassicSansFamily(), pointSize, bold);
    f.setUnderline(underline);
    return f;
}

// A right-aligned caption in a wider face than drawn for grows to the left, keeping its right edge.
void GrowLeftToFit(QLabel *label)
{
    const int wanted = QFontMetrics(label->font()).horizontalAdvance(label->text()) + 2;
    if (wanted <= label->width())
        return;
    const int right = label->geometry().right();
    const int left = std::max(0, right + 1 - wanted);
    label->setGeometry(left, label->y(), right + 1 - left, label->height());
}

// A label that reports a click (press and release inside it).
class LinkLabel : public QLabel {
public:
    LinkLabel(QWidget *parent, std::function<void()> onClick) : QLabel(parent), onClick_(std::move(onClick)) {}

protected:
    // Accepting the press keeps it from passing on to the parent.
    void mousePressEvent(QMouseEvent *e) override { e->accept(); }
    void mouseReleaseEvent(QMouseEvent *e) override
    {
        // Only a left-button release still inside the label counts, so dragging off the label
        // cancels the click.
        if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint()))
            onClick_();
    }

private:
    std::function<void()> onClick_;
};

QLabel *PlainLabel(QLabel *label, const QString &name, const QString &text, QRect geometry, Qt::Alignment align,
                   const QFont &font)
{
    label->setObjectName(name);
    // Plain text, so captions and addresses are shown as given and never parsed as markup.
    // AlignTop is always added to the alignment.
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    label->setGeometry(geometry);
    label->setAlignment(align | Qt::AlignTop);
    label->setFont(font);
    return label;
}

// The address stays on one line: the label grows towards the window's edge and elides what still
// does not fit, keeping the whole address in the tool-tip.
// Only an address too long even for a smaller size is elided.
void ShowAddress(QLabel *label, const QString &address)
{
    // Example: Label2 at x 128 with width 89 has room 303 − 8 − 128 = 167. An address needing 200
    // pixels widens the label to 167; one needing 60 leaves it at 89, since the label never
    // shrinks.
    const int room = ClientWidth - RightMargin - label->x();
    const int wanted = QFontMetrics(label->font()).horizontalAdvance(address) + 2;
    label->resize(std::clamp(wanted, label->width(), std::max(room, label->width())), label->height());
    FitLabelFont(label, {address}, 9);
    const QFontMetrics fm(label->font());
    // Elides to the contents width after the font has been fitted. The tool-tip is set only when
    // something was cut.
    const QString shown = fm.elidedText(address, Qt::ElideMiddle, label->contentsRect().width());
    label->setText(shown);
    if (shown != address)
        label->setToolTip(address);
}

} // namespace

// Delegates with ResolveAppPath as the directory where the licence is looked for.
AboutWindow::AboutWindow(const AppSettings &settings, QWidget *parent)
    : AboutWindow(settings, ResolveAppPath(), parent)
{
}

AboutWindow::AboutWindow(const AppSettings &settings, const QString &programDir, QWidget *parent)
    : QDialog(parent), settings_(settings)
{
    Build();
    // Replaces the placeholder version text set in Build.
    VersionLabel->setText(VersionText(VersionMajor, VersionMinor, VersionRevision));
    LoadLicence(programDir);
}

void AboutWindow::Build()
{
    setWindowTitle(tr("About"));
    setFixedSize(ClientWidth, ClientHeight);

    const QFont title = SansFont(9.75, true);
    const QFont normal = SansFont(8.25, false);
    const QFont link = SansFont(8.25, false, true);

    Label1_0 = PlainLabel(new QLabel(this), QStringLiteral("Label1_0"), QStringLiteral("Telmark Orvanta update tool"),
                          {8, 0, 289, 17}, Qt::AlignHCenter, title);
    VersionLabel = PlainLabel(new QLabel(this), QStringLiteral("VersionLabel"), QStringLiteral("Version 1.0.0"),
                              {8, 24, 289, 17}, Qt::AlignHCenter, title);
    Label1_2 = PlainLabel(new QLabel(this), QStringLiteral("Label1_2"),
                          QStringLiteral("\u00A9 %1 Telmark Ltd. All rights reserved.").arg(CopyrightYear),
                          {8, 48, 289, 17}, Qt::AlignHCenter, normal);

    RichTextBox1 = new QTextEdit(this);
    RichTextBox1->setObjectName(QStringLiteral("RichTextBox1"));
    RichTextBox1->setGeometry(8, 72, 289, 201);
    RichTextBox1->setReadOnly(true);
    RichTextBox1->setAcceptRichText(false);

    Label3 = PlainLabel(new QLabel(this), QStringLiteral("Label3"), QStringLiteral("Web"), {88, 280, 25, 17},
                        Qt::AlignRight, normal);
    GrowLeftToFit(Label3);
    Label2 = PlainLabel(new LinkLabel(this, [this] { OpenWebPage(); }), QStringLiteral("Label2"), QString(),
                        {128, 280, 89, 17}, Qt::AlignLeft, link);
    Label4 = PlainLabel(new QLabel(this), QStringLiteral("Label4"), QStringLiteral("Email"), {88, 304, 25, 17},
                        Qt::AlignRight, normal);
    Label5 = PlainLabel(new LinkLabel(this, [this] { StartSupportMail(); }), QStringLiteral("Label5"), QString(),
                        {128, 304, 113, 17}, Qt::AlignLeft, link);
    GrowLeftToFit(Label4);
    // Both link labels draw in the palette's highlight colour and show a pointing-hand cursor.
    for (QLabel *l : {Label2, Label5}) {
        QPalette p = l->palette();
        p.setColor(QPalette::WindowText, p.color(QPalette::Highlight));
        l->setPalette(p);
        l->setCursor(Qt::PointingHandCursor);
    }
    ShowAddress(Label2, settings_.SupportWeb);
    ShowAddress(Label5, settings_.SupportEmail);
    // The fixed captions are fitted here; the address labels were already fitted inside
    // ShowAddress.
    for (QLabel *l : {Label1_0, VersionLabel, Label1_2, Label3, Label4})
        FitLabelFont(l);

    Command1 = new QPushButton(QStringLiteral("Close"), this);
    Command1->setObjectName(QStringLiteral("Command1"));
    Command1->setGeometry(96, 328, 121, 33);
    // The default button, so pressing Enter closes the dialog through accept.
    Command1->setDefault(true);
    connect(Command1, &QPushButton::clicked, this, &QDialog::accept);
}

void AboutWindow::LoadLicence(const QString &programDir)
{
    // A licence in AppPath (an installed copy's user data location) first, then beside the program.
    const QString path = FindSharedFile(programDir, QLatin1String(LicenceFileName));
    QFile file(path);
    // A missing file and an unreadable one get different messages in the box.
    if (!file.exists()) {
        RichTextBox1->setPlainText(tr("The licence text (\"%1\") was not found beside the program.")
                                       .arg(QLatin1String(LicenceFileName)));
        return;
    }
    RtfDocument doc;
    // When opening fails or the file exceeds 4 MiB, ReadRtf is not called and doc keeps its
    // default state. Otherwise at most 4 MiB is read.
    if (file.open(QIODevice::ReadOnly) && file.size() <= MaxLicenceBytes)
        doc = ReadRtf(file.read(MaxLicenceBytes));
    if (!doc.Ok) {
        RichTextBox1->setPlainText(tr("The licence text (\"%1\") could not be read.")
                                       .arg(QLatin1String(LicenceFileName)));
        return;
    }
    FillTextDocument(doc, *RichTextBox1->document());
    // Moves the cursor back to the start so the box opens at the top of the licence.
    RichTextBox1->moveCursor(QTextCursor::Start);
}

void AboutWindow::OpenWebPage()
{
    const QUrl url = SupportWebUrl(settings_.SupportWeb);
    // Nothing happens when the URL built from the setting is not valid.
    if (url.isValid())
        QDesktopServices::openUrl(url);
}

void AboutWindow::StartSupportMail()
{
    // Whatever the desktop's mail handler does, including nothing, ends the command.
    const QUrl url = SupportMailUrl(settings_.SupportEmail,
                                    SupportMailSubject(VersionMajor, VersionMinor, VersionRevision));
    if (url.isValid())
        QDesktopServices::openUrl(url);
}

} // namespace orv
