#pragma once
#include <QString>
#include <QStringList>
#include "Session.h"

namespace orv {

// The design caption, and the one shown once the program's version is known.
inline constexpr const char *DesignCaption = "Orvanta Update/Upgrade Tool";
QString WindowCaption();

// First start-up steps: AppPath (one trailing separator), its settings file, then the
// Library and Temp directories, made when missing. On failure `failedDir` and `reason`
// say which directory could not be made and why.
bool StartUpSession(Session &session, const QString &programDir, QString *failedDir, QString *reason);

// The process's argument string as one text (program name left out), as the
// command-line step expects it.
QString ArgumentString(const QStringList &arguments);

} // namespace orv
