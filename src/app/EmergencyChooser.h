#pragma once
#include <array>

#include <QDialog>
#include "Types.h"

namespace orv {

// Asks which base model a panel stuck in its bootloader is. Modal; a model click leaves the choice in
// `ChosenType` and hides the window, Cancel (a Cancel text, the empty Cancel area or the window's
// close) sets `Canceled` and hides it.
class DoEmergencySearchForm : public QDialog {
    Q_OBJECT
public:
    explicit DoEmergencySearchForm(QWidget *parent = nullptr);

    bool Canceled = false;
    Integer ChosenType = 0;

    // Shows the window modally; true when a model was chosen, false on Cancel.
    bool ShowModal();

    void reject() override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void ChooseModel(int index);

    std::array<QWidget *, 3> m_models{}; // the model frames, for the arrow keys
};

} // namespace orv
