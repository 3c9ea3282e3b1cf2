#pragma once
#include <functional>
#include <QByteArray>
#include <QString>
#include "Session.h"

namespace orv {

// Makes AppPath's "Library" and "Temp" directories when missing and fills `paths`
// (each path ends in one host separator). On failure names the directory and the reason.
bool SetUpWorkingDirectories(const QString &appPath, Paths &paths, QString *failedDir, QString *reason);

// File name without directory and extension (the last four characters); ok=false when the
// name part is shorter than four characters.
QString StripFileName(const QString &Thisname, bool *ok = nullptr);
// Directory part with its trailing separator, or "".
QString StripDirectory(const QString &Thisname);

// The package named on the command line (quotes stripped), or "" when none or no such file.
QString CommandLinePackage(const QString &argumentString);

// Undoes the line scrambling with the running key position; ok=false when a character
// would descramble below zero. Bytes in, bytes out: image files are 8-bit text.
QByteArray DescrambleLine(const QByteArray &Line, Integer &KeyPosition, bool *ok);

// What the "File details" boxes show for the package globals.
struct DetailsTexts {
    QString MainPlateText;
    QString MainVersionText;
    QString SecVersionText;
    QString SerialNumberText;
};
DetailsTexts DetailsTextsFor(const PackageGlobals &package);

// The package side of a job: extraction into TempPath, the details file and both image readers.
// Each failure is reported through showHelp with exactly one code.
class FirmwarePackage {
public:
    explicit FirmwarePackage(Session &session);

    std::function<void(int)> showHelp; // raise a help code (the face shows it)

    QString PackagePath; // the package being worked on
    bool ExtractFailed = false;
    Integer KeyPosition = 1;

    // First extraction of OpenPackage: "ForSerialNumber.dat" into TempPath. Help 18 and
    // false when the archive cannot be read.
    bool ExtractDetails();
    // Reads TempPath + "ForSerialNumber.dat" into the package globals; help 18 on failure.
    bool ReadPanelDetails();
    // Empty FileName: extract the whole package and read its ".OV1"; otherwise read that file.
    bool ReadMainImage(const QString &FileName);
    // Empty FileName: read the extracted ".OV2"; otherwise read that file.
    bool ReadSecondaryImage(const QString &FileName);
    // Deletes the ordinary files in TempPath; never fails, never follows a link out.
    void ClearTempDirectory();

private:
    Session &m_session;
};

} // namespace orv
