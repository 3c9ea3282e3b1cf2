#pragma once
#include <QString>
#include <QStringList>

namespace orv {

// Turns every marker under AppPath's History whose run is no longer held into its history line
// and removes it; a marker whose run's line is there already (the process died just after writing
// it) only goes. Markers of runs still under way (another process) stay, and so does a marker
// whose line cannot be written. Returns what the user must be told, one line each, each said
// once in a process: a marker kept and why, an entry of History/ ignored and why (a link,
// another user's file, anything this program did not make).
QStringList RecoverInterruptedRuns(const QString &appPath);

} // namespace orv
