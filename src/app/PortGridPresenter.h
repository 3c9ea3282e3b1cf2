#pragma once
#include <array>

#include <QObject>
#include <QString>

#include "OrvantasLinkControl.h"
#include "PortEvent.h"

namespace orv {

// What one port label shows.
struct PortLabelState {
    QString caption;
    ColorValue foreColor = Colour::ButtonText;
    ColorValue backColor = Colour::ButtonFace;

    friend bool operator==(const PortLabelState &, const PortLabelState &) = default;
};

// The port grid's captions and colours, from the engine's port events. A click on a label
// selects its panel only when the label shows black on green: the one colour pair the search
// gives a panel the package is for.
class PortGridPresenter : public QObject {
    Q_OBJECT
public:
    explicit PortGridPresenter(OrvantasLinkControl &engine, QObject *parent = nullptr);

    const PortLabelState &label(int i) const { return m_labels[i]; }
    // A click (or Enter) on label i.
    void click(int i);

signals:
    void labelChanged(int i);

private:
    void show(const PortEvent &event); // one labelChanged when the label's look changed

    OrvantasLinkControl &m_engine;
    std::array<PortLabelState, PortCount> m_labels;
};

} // namespace orv
