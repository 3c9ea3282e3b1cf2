#pragma once
#include <QString>
#include <QStringList>
#include "Session.h"

namespace orv {

// The design caption, and the one shown once the program's version is known.
inline constexpr const char *DesignCaption = "Orvanta Update/Upgrade Tool";
QString WindowCaption();

// First start-up steps: AppPath (one trailing separator), used only when nobody else can have
// put settings or packages there; its settings file, then the Library and Temp directories,
// made when missing, and this process's private directory under Temp. On failure `failedDir`
// and `reason` say which path cannot be used and why. `notice` gets a line the user should
// read (Temp left alone for a stand-in), else stays as it was.
bool StartUpSession(Session &session, const QString &programDir, QString *failedDir, QString *reason,
                    QString *notice = nullptr);

// What every command does first, including those that make no working directories (history,
// keys, pack): AppPath and its settings pass the trust rule, as in StartUpSession; job
// directories under Temp whose owner is gone are removed, and runs a kill cut short become their
// history lines. Nothing is made. `notices` gets what the user should read.
bool CheckAndTidyAppPath(const QString &programDir, QString *failedDir, QString *reason, QStringList *notices = nullptr);

// The process's argument string as one text (program name left out), as the
// command-line step expects it.
QString ArgumentString(const QStringList &arguments);

} // namespace orv
