#include "EmergencyChooser.h"

#include "ClassicFont.h"

#include <QFontDatabase>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <array>
#include <functional>

// Resources in a static library must be registered by name from the global namespace.
static void InitChooserResources()
{
    Q_INIT_RESOURCE(chooser);
}

namespace orv {

namespace {

struct ModelChoice {
    const char *Caption;
    Integer TypeCode;
    const char *Picture;
    QRect FrameGeometry;
    QSize PictureSize;
    QRect OutlineGeometry;
    QRect CaptionGeometry;
};

constexpr int ModelCount = 3;

const std::array<ModelChoice, ModelCount> &ModelChoices()
{
    static const std::array<ModelChoice, ModelCount> table = {{
        {"Orvanta 5120/1/2", 12, ":/chooser/orvanta-5120.png", {16, 152, 121, 153}, {86, 86}, {8, 8, 105, 137}, {16, 104, 89, 33}},
        {"Orvanta 5160/1/2", 0, ":/chooser/orvanta-5160.png", {136, 152, 121, 153}, {86, 86}, {8, 8, 105, 137}, {16, 104, 89, 33}},
        {"Orvanta 6160/1/2", 3, ":/chooser/orvanta-6160.png", {256, 152, 185, 153}, {150, 86}, {8, 8, 169, 137}, {40, 104, 97, 33}},
    }};
    return table;
}

QFont ChooserFont(qreal pointSize)
{
    return PixelFont(ClassicSansFamily(), pointSize, true);
}

// A wider face than the window was drawn for would cut texts off; such a text gets a smaller size.
void ShrinkToFit(QLabel *label)
{
    FitLabelFont(label, {}, int(label->font().pixelSize() * 0.6));
}

// Rectangle outline drawn inside its bounds, as a thick shape border is.
void DrawOutline(QPainter &p, const QRect &r, int width)
{
    QPen pen(Qt::black);
    pen.setWidth(width);
    pen.setJoinStyle(Qt::MiterJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    const qreal half = width / 2.0;
    p.drawRect(QRectF(r).adjusted(half, half, -half, -half));
}

// Press and release inside the widget make a click.
template <typename Base>
class Clickable : public Base {
public:
    template <typename... Args>
    explicit Clickable(std::function<void()> onClick, Args &&...args)
        : Base(std::forward<Args>(args)...), onClick_(std::move(onClick))
    {
    }

protected:
    void mousePressEvent(QMouseEvent *e) override { e->accept(); }
    void mouseReleaseEvent(QMouseEvent *e) override
    {
        if (e->button() == Qt::LeftButton && this->rect().contains(e->position().toPoint()))
            onClick_();
    }

private:
    std::function<void()> onClick_;
};

// A photograph in its one-pixel outline.
class PictureBox : public QWidget {
public:
    PictureBox(const QString &resource, QWidget *parent) : QWidget(parent), picture_(resource) {}

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.drawPixmap(rect(), picture_);
        DrawOutline(p, rect(), 1);
    }

private:
    QPixmap picture_;
};

// A caption-less frame with one outline shape on it. A frame that stands for a choice takes the
// keyboard focus, shows it by a second outline inside its own, and chooses on Enter or Space;
// the arrow keys step to the neighbouring choice.
class OutlinedFrame : public QWidget {
public:
    OutlinedFrame(QRect outline, int borderWidth, QWidget *parent)
        : QWidget(parent), outline_(outline), borderWidth_(borderWidth)
    {
    }

    void makeChoice(const QString &name, std::function<void()> choose, std::function<void(int)> step = {})
    {
        choose_ = std::move(choose);
        step_ = std::move(step);
        setFocusPolicy(Qt::StrongFocus);
        setAccessibleName(name);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        DrawOutline(p, outline_, borderWidth_);
        if (hasFocus()) {
            QPen pen(palette().color(QPalette::Highlight));
            pen.setWidth(2);
            pen.setStyle(Qt::DashLine);
            p.setPen(pen);
            p.drawRect(QRectF(outline_).adjusted(borderWidth_ + 2, borderWidth_ + 2, -borderWidth_ - 2,
                                                 -borderWidth_ - 2));
        }
    }
    void focusInEvent(QFocusEvent *e) override
    {
        QWidget::focusInEvent(e);
        update();
    }
    void focusOutEvent(QFocusEvent *e) override
    {
        QWidget::focusOutEvent(e);
        update();
    }
    void keyPressEvent(QKeyEvent *e) override
    {
        if (choose_ && (e->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
            switch (e->key()) {
            case Qt::Key_Return:
            case Qt::Key_Enter:
            case Qt::Key_Space:
                choose_();
                return;
            case Qt::Key_Left:
            case Qt::Key_Up:
                if (step_)
                    step_(-1);
                return;
            case Qt::Key_Right:
            case Qt::Key_Down:
                if (step_)
                    step_(1);
                return;
            default:
                break;
            }
        }
        QWidget::keyPressEvent(e);
    }

private:
    QRect outline_;
    int borderWidth_;
    std::function<void()> choose_;
    std::function<void(int)> step_;
};

QLabel *SetUpLabel(QLabel *label, const QString &name, const QString &text, QRect geometry, qreal pointSize,
                   Qt::Alignment align = Qt::AlignLeft)
{
    // The two headings sit across an outline and interrupt its line.
    label->setAutoFillBackground(name == QLatin1String("Label4_2") || name == QLatin1String("CancelLabel_1"));
    label->setObjectName(name);
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    label->setGeometry(geometry);
    label->setFont(ChooserFont(pointSize));
    label->setWordWrap(true);
    label->setAlignment(align | Qt::AlignTop);
    ShrinkToFit(label);
    return label;
}

} // namespace

DoEmergencySearchForm::DoEmergencySearchForm(QWidget *parent) : QDialog(parent)
{
    InitChooserResources();
    setWindowTitle(QStringLiteral("Emergency Search"));
    setFixedSize(456, 473);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::white);
    pal.setColor(QPalette::WindowText, Qt::black);
    setPalette(pal);
    setAutoFillBackground(true);

    SetUpLabel(new QLabel(this), QStringLiteral("Label4_0"), QStringLiteral("WARNING! "), {16, 8, 441, 41}, 24);
    SetUpLabel(new QLabel(this), QStringLiteral("Label1"),
               QStringLiteral("Emergency recovery must only be used to recover a Orvanta panel that failed during "
                              "the normal firmware update."),
               {16, 48, 441, 33}, 9.75);
    SetUpLabel(new QLabel(this), QStringLiteral("Label4_2"),
               QStringLiteral("If you're sure you want to continue read below"), {40, 88, 385, 25}, 12);
    SetUpLabel(new QLabel(this), QStringLiteral("Label2"),
               QStringLiteral("The type of Orvanta panel can not be detected in this mode, please click on the "
                              "model of panel you're trying to recover."),
               {16, 112, 425, 41}, 9.75);

    for (int i = 0; i < ModelCount; ++i) {
        const ModelChoice &m = ModelChoices()[i];
        auto *frame = new OutlinedFrame(m.OutlineGeometry, 3, this);
        m_models[i] = frame;
        frame->setObjectName(QStringLiteral("Frame1_%1").arg(i));
        frame->setGeometry(m.FrameGeometry);
        frame->makeChoice(QString::fromLatin1(m.Caption), [this, i] { ChooseModel(i); }, [this, i](int step) {
            const int to = i + step;
            if (to >= 0 && to < ModelCount)
                m_models[to]->setFocus(Qt::OtherFocusReason);
        });
        auto *picture = new Clickable<PictureBox>([this, i] { ChooseModel(i); }, QString::fromLatin1(m.Picture), frame);
        picture->setObjectName(QStringLiteral("Picture1_%1").arg(i));
        picture->setGeometry(QRect(QPoint(16, 16), m.PictureSize));
        SetUpLabel(new Clickable<QLabel>([this, i] { ChooseModel(i); }, frame), QStringLiteral("OrvantaLabel_%1").arg(i),
                   QString::fromLatin1(m.Caption), m.CaptionGeometry, 9.75, Qt::AlignHCenter);
    }

    SetUpLabel(new QLabel(this), QStringLiteral("Label3"),
               QStringLiteral("Emergency recovery will reset the panel to the base version of the panel i.e a 5120, "
                              "5160 or 6160. If your panel was a 5121,5122, 5161, 5162, 6161 or 6162 you will need to "
                              "upgrade it after this process is complete."),
               {24, 304, 417, 65}, 9.75);

    auto *cancelArea = new Clickable<OutlinedFrame>([this] { reject(); }, QRect(8, 8, 425, 65), 5, this);
    cancelArea->setObjectName(QStringLiteral("Frame2"));
    cancelArea->setGeometry(8, 384, 441, 81);
    cancelArea->makeChoice(QStringLiteral("Cancel"), [this] { reject(); });
    // Tab goes through the models in reading order, then Cancel. The focus starts on Cancel, so a
    // stray Enter never programs a stuck panel with a model nobody chose.
    setTabOrder(m_models[0], m_models[1]);
    setTabOrder(m_models[1], m_models[2]);
    setTabOrder(m_models[2], cancelArea);
    cancelArea->setFocus(Qt::OtherFocusReason);
    SetUpLabel(new Clickable<QLabel>([this] { reject(); }, cancelArea), QStringLiteral("CancelLabel_1"),
               QStringLiteral("If You don't want to continue click here"), {72, 0, 321, 25}, 12, Qt::AlignHCenter);
    SetUpLabel(new Clickable<QLabel>([this] { reject(); }, cancelArea), QStringLiteral("CancelLabel_3"),
               QStringLiteral("Cancel"), {16, 24, 409, 33}, 24, Qt::AlignHCenter);
}

bool DoEmergencySearchForm::ShowModal()
{
    exec();
    return !Canceled;
}

void DoEmergencySearchForm::ChooseModel(int index)
{
    ChosenType = ModelChoices()[index].TypeCode;
    accept();
}

// Every way out that is not a model choice is Cancel, the window frame's close and Escape included,
// so a stuck panel is never programmed with a model nobody chose.
void DoEmergencySearchForm::reject()
{
    Canceled = true;
    QDialog::reject();
}

void DoEmergencySearchForm::paintEvent(QPaintEvent *event)
{
    QDialog::paintEvent(event);
    QPainter p(this);
    DrawOutline(p, {0, 0, 457, 473}, 6); // Shape9, round the whole window
    DrawOutline(p, {8, 96, 441, 281}, 5); // Shape7, round the model area
}

} // namespace orv
