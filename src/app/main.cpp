#include <QApplication>
#include <QMessageBox>

#include "AppSettingsFile.h"
#include "OrvantaUpdateForm.h"
#include "PortMap.h"
#include "StartUp.h"

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("OrvantaUpdate"));

    orv::Session session;
    QString failedDir;
    QString reason;
    if (!orv::StartUpSession(session, orv::ResolveAppPath(), &failedDir, &reason)) {
        QMessageBox::critical(nullptr, QLatin1String(orv::DesignCaption),
                              QObject::tr("The working directory %1 could not be created:\n%2")
                                  .arg(failedDir, reason));
        return 1;
    }

    // The real serial ports, numbered through the port map. The wire trace hooks in here:
    // wrap this factory's ports when tracing is asked for.
    orv::PortFactory ports = orv::MakeSerialPortFactory(session.settings);

    orv::OrvantaUpdateForm window(session, std::move(ports));
    window.FormLoad(orv::ArgumentString(QCoreApplication::arguments()));
    window.show();
    return app.exec();
}
