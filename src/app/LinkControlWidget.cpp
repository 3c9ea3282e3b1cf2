#include "LinkControlWidget.h"

#include <cstdlib>

#include <QEvent>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QProgressBar>

#include "ClassicFont.h"
#include "ColorMapping.h"
#include "ProgressText.h"

namespace orv {

namespace {

QLabel *makeLabel(QWidget *parent, const QString &text, int left, int top, int width, int height)
{
    auto *label = new QLabel(text, parent);
    label->setGeometry(LinkControlWidget::Px(left), LinkControlWidget::Px(top), LinkControlWidget::Px(width),
                       LinkControlWidget::Px(height));
    return label;
}

// The same colours whether the grid is enabled or not: a disabled grid still shows the result.
// A focusable label draws its text in the Text role, so that role follows too.
void paintColours(QLabel *label, const QColor &fore, const QColor &back)
{
    QPalette pal = label->palette();
    for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        pal.setColor(group, QPalette::WindowText, fore);
        pal.setColor(group, QPalette::Text, fore);
        pal.setColor(group, QPalette::Window, back);
    }
    label->setPalette(pal);
}

// The grid is disabled through every search and programming run; its numbers and title stay as
// readable as when it is enabled instead of turning light grey.
void keepTextReadableWhenDisabled(QWidget *widget)
{
    QPalette pal = widget->palette();
    for (auto role : {QPalette::WindowText, QPalette::Text})
        pal.setColor(QPalette::Disabled, role, pal.color(QPalette::Active, role));
    widget->setPalette(pal);
}

// The longest texts a port label shows, each line at its widest (the line break that ends an
// identity only adds an empty line below the box).
const QStringList &LongestPortCaptions()
{
    static const QStringList captions{
        QStringLiteral("Panel is Orvanta 5121\nMain code = 255.255\nSec code = 255.255\nSer. = 255.255.255.255"),
        QStringLiteral("Panel is Orvanta 5121\nMain code = 255.255\nNo Sec found\nSer. unknown"),
        QStringLiteral("No Orvanta panel found"),
        QStringLiteral("Search 115K2,even"),
        QStringLiteral("Found Orvanta"),
    };
    return captions;
}

// 8 points, or smaller where the face installed would not fit the longest captions in the box.
QFont PortLabelFont()
{
    QLabel probe;
    probe.setGeometry(0, 0, LinkControlWidget::Px(1815), LinkControlWidget::Px(855));
    probe.setFrameShape(QFrame::Box);
    probe.setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    probe.setWordWrap(true);
    probe.setFont(NarrowFont(8));
    FitLabelFont(&probe, LongestPortCaptions());
    return probe.font();
}

} // namespace

const QStringList &LinkControlWidget::longestPortCaptions()
{
    return LongestPortCaptions();
}

LinkControlWidget::LinkControlWidget(OrvantasLinkControl &engine, PortGridPresenter &grid, QWidget *parent)
    : QWidget(parent), m_engine(engine), m_grid(grid)
{
    setObjectName(QStringLiteral("OrvantasLinkControl1"));
    setFixedSize(Width, Height);

    m_commFrame = new QGroupBox(this);
    m_commFrame->setObjectName(QStringLiteral("CommFrame"));
    m_commFrame->setGeometry(0, 0, Px(9375), Px(4095));
    keepTextReadableWhenDisabled(m_commFrame);
    m_label3 = makeLabel(m_commFrame, QStringLiteral("PC RS323 Ports"), 120, 0, 1215, 255);
    m_label3->setObjectName(QStringLiteral("Label3"));

    const QFont numberFont = PixelFont(ClassicSansFamily(), 12, true);
    const QFont statusFont = PortLabelFont();
    for (int i = 0; i < PortCount; ++i) {
        const int left = 480 + 2280 * (i % 4);
        const int top = 240 + 960 * (i / 4);
        QLabel *status = makeLabel(m_commFrame, QString(), left, top, 1815, 855);
        status->setObjectName(QStringLiteral("Label1_%1").arg(i));
        status->setFrameShape(QFrame::Box);
        // Centred across, from the top down: the four lines of an identity fit, and the line
        // break that ends the caption only adds an empty line below them.
        status->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
        status->setWordWrap(true);
        status->setFont(statusFont);
        status->setAutoFillBackground(true);
        // The grid is one Tab stop (the port last focused, COM 1 at first); the arrows move
        // inside it. The focused port gets a heavier outline.
        status->setFocusPolicy(i == 0 ? Qt::StrongFocus : Qt::ClickFocus);
        status->installEventFilter(this);
        if (i > 0)
            setTabOrder(m_label1[i - 1], status);
        m_label1[i] = status;

        const int shift = i + 1 < 10 ? 240 : 360;
        QLabel *number = makeLabel(m_commFrame, QString::number(i + 1), left - shift, top, 375, 375);
        number->setObjectName(QStringLiteral("Label2_%1").arg(i));
        number->setFont(numberFont);
        m_label2[i] = number;

        showLabel(i);
        showPortInfo(i);
    }

    m_frame1 = new QGroupBox(QStringLiteral("Progress"), this);
    m_frame1->setObjectName(QStringLiteral("Frame1"));
    m_frame1->setGeometry(0, Px(4200), Px(9375), Px(615));
    m_progressBar = new QProgressBar(m_frame1);
    m_progressBar->setObjectName(QStringLiteral("ProgressBar1"));
    m_progressBar->setGeometry(Px(120), Px(240), Px(8535), Px(255));
    m_progressBar->setTextVisible(false);
    m_progressBar->setMinimum(0);
    m_label5 = makeLabel(m_frame1, QString(), 8760, 240, 495, 255);
    m_label5->setObjectName(QStringLiteral("Label5"));
    m_label5->setFont(NarrowFont(8));
    FitLabelFont(m_label5, {QStringLiteral("100.0%")});
    m_label3->setFont(NarrowFont(8));
    FitLabelFont(m_label3);
    showProgress();

    m_commFrame->setEnabled(engine.commFrameEnabled());
    connect(&grid, &PortGridPresenter::labelChanged, this, &LinkControlWidget::showLabel);
    connect(&engine, &OrvantasLinkControl::portInfoChanged, this, &LinkControlWidget::showPortInfo);
    connect(&engine, &OrvantasLinkControl::progressChanged, this, &LinkControlWidget::showProgress);
    connect(&engine, &OrvantasLinkControl::commFrameEnabledChanged, m_commFrame, &QWidget::setEnabled);
}

void LinkControlWidget::showLabel(int i)
{
    const PortLabelState &state = m_grid.label(i);
    m_label1[i]->setText(state.caption);
    paintColours(m_label1[i], ToQColor(state.foreColor, palette()), ToQColor(state.backColor, palette()));
    const QString caption = state.caption.simplified();
    m_label1[i]->setAccessibleName(caption.isEmpty() ? QStringLiteral("COM%1").arg(i + 1)
                                                     : QStringLiteral("COM%1: %2").arg(i + 1).arg(caption));
}

void LinkControlWidget::showPortInfo(int i)
{
    SerialPort &p = m_engine.port(i);
    QString tip = p.deviceName().isEmpty() ? QStringLiteral("COM%1: no device").arg(i + 1)
                                           : QStringLiteral("COM%1: %2").arg(i + 1).arg(p.deviceName());
    if (!p.openFailure().isEmpty())
        tip += QLatin1Char('\n') + p.openFailure();
    m_label2[i]->setToolTip(tip);
    m_label1[i]->setToolTip(tip);
    m_label1[i]->setAccessibleDescription(tip);
}

void LinkControlWidget::showProgress()
{
    m_frame1->setVisible(m_engine.progressVisible());
    // A bar needs its maximum above its minimum to draw a value at all.
    m_progressBar->setMaximum(std::max(1, m_engine.progressMax()));
    m_progressBar->setValue(std::clamp(m_engine.progressValue(), 0, m_progressBar->maximum()));
    m_label5->setText(ProgressText(m_engine.progressStep()));
}

int LinkControlWidget::portIndexOf(const QObject *watched) const
{
    for (int i = 0; i < PortCount; ++i)
        if (watched == m_label1[i])
            return i;
    return -1;
}

bool LinkControlWidget::eventFilter(QObject *watched, QEvent *event)
{
    const int i = portIndexOf(watched);
    if (i < 0)
        return QWidget::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::MouseButtonRelease: {
        const auto *mouse = static_cast<QMouseEvent *>(event);
        if (mouse->button() == Qt::LeftButton && m_label1[i]->rect().contains(mouse->position().toPoint())) {
            m_grid.click(i);
            return true;
        }
        break;
    }
    case QEvent::KeyPress: {
        const auto *key = static_cast<QKeyEvent *>(event);
        if (key->modifiers() & ~Qt::KeypadModifier)
            break;
        // Enter or Space does what a click does; the arrows walk the 4 x 4 grid.
        static const struct { int key; int step; } moves[] = {
            {Qt::Key_Left, -1}, {Qt::Key_Right, 1}, {Qt::Key_Up, -4}, {Qt::Key_Down, 4}};
        switch (key->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
        case Qt::Key_Space:
            m_grid.click(i);
            return true;
        default:
            for (const auto &move : moves)
                if (key->key() == move.key) {
                    // Left and right stay within the row, up and down within the column.
                    const int to = i + move.step;
                    const bool sameRow = to / 4 == i / 4;
                    if (to >= 0 && to < PortCount && (std::abs(move.step) == 4 || sameRow))
                        m_label1[to]->setFocus(Qt::OtherFocusReason);
                    return true;
                }
        }
        break;
    }
    case QEvent::FocusIn:
        for (int k = 0; k < PortCount; ++k)
            m_label1[k]->setFocusPolicy(k == i ? Qt::StrongFocus : Qt::ClickFocus);
        m_label1[i]->setLineWidth(3);
        break;
    case QEvent::FocusOut:
        m_label1[i]->setLineWidth(1);
        break;
    default:
        break;
    }
    return QWidget::eventFilter(watched, event);
}

void LinkControlWidget::changeEvent(QEvent *event)
{
    // System colours follow the palette when it changes.
    if (event->type() == QEvent::PaletteChange) {
        keepTextReadableWhenDisabled(m_commFrame);
        for (int i = 0; i < PortCount; ++i)
            showLabel(i);
    }
    QWidget::changeEvent(event);
}

} // namespace orv
