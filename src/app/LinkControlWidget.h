#pragma once
#include <array>

#include <QStringList>
#include <QWidget>

#include "OrvantasLinkControl.h"
#include "PortGridPresenter.h"

class QFrame;
class QGroupBox;
class QLabel;
class QProgressBar;

namespace orv {

// The link control on screen: the 4 x 4 grid of port labels with their numbers and the progress
// frame. It only shows the grid presenter's labels and the engine's progress, and hands label
// clicks to the presenter.
class LinkControlWidget : public QWidget {
    Q_OBJECT
public:
    LinkControlWidget(OrvantasLinkControl &engine, PortGridPresenter &grid, QWidget *parent = nullptr);

    static constexpr int Width = 625;  // 9375 twips
    static constexpr int Height = 321; // 4815 twips

    QLabel *portLabel(int i) const { return m_label1[i]; }
    QLabel *numberLabel(int i) const { return m_label2[i]; }
    QGroupBox *commFrame() const { return m_commFrame; }
    QGroupBox *progressFrame() const { return m_frame1; }
    QProgressBar *progressBar() const { return m_progressBar; }
    QLabel *progressLabel() const { return m_label5; }

    // The longest captions a port label must show whole.
    static const QStringList &longestPortCaptions();

    // Twips to pixels at 96 dpi.
    static constexpr int Px(int twips) { return twips / 15; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void showLabel(int i);
    void showPortInfo(int i);
    void showProgress();
    int portIndexOf(const QObject *watched) const;

    OrvantasLinkControl &m_engine;
    PortGridPresenter &m_grid;
    QGroupBox *m_commFrame = nullptr;
    QLabel *m_label3 = nullptr;
    std::array<QLabel *, PortCount> m_label1{};
    std::array<QLabel *, PortCount> m_label2{};
    QGroupBox *m_frame1 = nullptr;
    QProgressBar *m_progressBar = nullptr;
    QLabel *m_label5 = nullptr;
};

} // namespace orv
