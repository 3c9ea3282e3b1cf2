#include <csignal>

#include <QApplication>
#include <QMessageBox>

#include "AppSettingsFile.h"
#include "OrvantaUpdateForm.h"
#include "PortMap.h"
#include "StartUp.h"
#include "TerminationSignals.h"
#include "StartUpOptions.h"
#include "TracingPort.h"

int main(int argc, char *argv[])
{
#ifdef Q_OS_UNIX
    // A closed terminal on stdout or stderr never ends a run: the write fails and is dropped.
    std::signal(SIGPIPE, SIG_IGN);
#endif
    if (const int status = orv::AnswerInformationOption(argc, argv, "orvanta-update", orv::UpdateProgramHelp()); status >= 0)
        return status;
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("OrvantaUpdate"));

    orv::Session session;
    QString failedDir;
    QString reason;
    QString notice;
    if (!orv::StartUpSession(session, orv::ResolveAppPath(), &failedDir, &reason, &notice)) {
        std::fprintf(stderr, "orvanta-update: cannot use %s: %s\n", qPrintable(failedDir), qPrintable(reason));
        QMessageBox::critical(nullptr, QLatin1String(orv::DesignCaption),
                              QObject::tr("%1 cannot be used:\n%2").arg(failedDir, reason));
        return 1;
    }
    if (!notice.isEmpty())
        std::fprintf(stderr, "orvanta-update: %s\n", qPrintable(notice));

    // The real serial ports, numbered through the port map; ORVANTA_TRACE names a file that gets
    // every byte sent and received, for service diagnosis. Off unless asked for.
    std::shared_ptr<orv::TraceLog> trace;
    const QString traceFile = qEnvironmentVariable("ORVANTA_TRACE");
    if (!traceFile.isEmpty()) {
        trace = std::make_shared<orv::TraceLog>(traceFile);
        if (!trace->isOpen()) {
            QMessageBox::warning(nullptr, QLatin1String(orv::DesignCaption),
                                 QObject::tr("The trace file %1 cannot be written:\n%2\nThe tool runs without a trace.")
                                     .arg(traceFile, trace->errorString()));
            trace.reset();
        }
    }
    orv::PortFactory ports = orv::TracedPortFactory(orv::MakeSerialPortFactory(session.settings), trace);

    orv::OrvantaUpdateForm window(session, std::move(ports));
    // A logout, `kill` or Ctrl-C in the starting terminal ends the window as its close does:
    // a panel being written is finished first, and Temp is emptied.
    orv::TerminationSignals terminate;
    QObject::connect(&terminate, &orv::TerminationSignals::terminationRequested, &window,
                     &orv::OrvantaUpdateForm::CloseOnRequest);
    window.FormLoad(orv::ArgumentString(QCoreApplication::arguments()));
    window.show();
    return app.exec();
}
