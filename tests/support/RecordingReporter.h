#pragma once
// A reporter that keeps what a conversation reported: the progress frame as the window would
// show it, each failure reported and its help code.
#include <algorithm>
#include <limits>

#include <QList>
#include <QStringList>

#include "PanelLink.h"
#include "ProgressText.h"

namespace orv::test {

class RecordingReporter : public LinkReporter {
public:
    QList<int> helps;
    QStringList failures; // each failure reported, as "name: detail"
    QStringList captions; // every progress text shown, in order, without repeats
    bool progressShown = false;
    int lowestMaxShown = std::numeric_limits<int>::max(); // the bar's smallest maximum while shown

    bool visible = false; // hidden until a conversation shows it
    int max = 100;
    int value = 0;
    ProgressStep step;

    void setProgressVisible(bool shown) override
    {
        if (visible == shown)
            return;
        visible = shown;
        changed();
    }
    void setProgressMax(int m) override
    {
        max = m;
        changed();
    }
    void setProgressValue(int v) override
    {
        value = v;
        changed();
    }
    void setProgressStep(const ProgressStep &s) override
    {
        step = s;
        changed();
    }
    void Fail(const LinkOutcome &outcome) override
    {
        helps << HelpCodeFor(*outcome.failure);
        failures << FailureName(*outcome.failure) + QStringLiteral(": ") + outcome.detail;
    }

private:
    void changed()
    {
        if (visible) {
            progressShown = true;
            lowestMaxShown = std::min(lowestMaxShown, max);
        }
        const QString text = ProgressText(step);
        if (captions.isEmpty() || captions.last() != text)
            captions << text;
    }
};

} // namespace orv::test
