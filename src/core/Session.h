#pragma once
#include <array>
#include <memory>
#include <QMap>
#include <QString>
#include "Types.h"

namespace orv {

// What the last search learnt about one port.
struct PortRecord {
    Integer MainCodeMajor = 0;
    Integer MainCodeMinor = 0;
    Integer SecCodeMajor = 0;
    Integer SecCodeMinor = 0;
    std::array<Integer, 4> Serial{};
    Integer PanelType = -1;
    Integer CommPort = 0;
    QString Settings = QString(16, QLatin1Char(' ')); // line setting, left-aligned, blank-padded to 16
    ColorValue LabelForeColor = Colour::ButtonText;
    ColorValue LabelBackColor = Colour::ButtonFace;
    bool Selectable = false;
    bool PanelFound = false;
    bool SecFound = false;
    bool NoPort = false;
    bool Identified = false;
};

// What the loaded package's details file says (or what the emergency command sets).
struct PackageGlobals {
    Integer PackageType = 0;
    std::array<Integer, 2> PackageMainCode{};
    std::array<Integer, 2> PackageSecCode{};
    std::array<Integer, 4> PackageSerial{};
};

struct ImageBlock {
    Long Address = -1;
    std::array<Byte, 17> Data{};
};

inline constexpr int MainImageSize = 16385;  // indices 0..16384
inline constexpr int ImageBlockCount = 2049; // indices 0..2048

struct Images {
    std::array<Byte, MainImageSize> MainImage{};
    std::array<ImageBlock, ImageBlockCount> MainImageBlocks{};
    std::array<ImageBlock, ImageBlockCount> SecImageBlocks{};
    Integer SecImageLast = -1;
};

// Working directories, each ending in one host separator.
struct Paths {
    QString AppPath;
    QString LibraryPath;
    QString TempPath; // this job's private directory under TempRoot
    QString TempRoot; // AppPath's "Temp", or a private stand-in when that one cannot be trusted
    std::shared_ptr<void> TempOwner; // keeps TempPath; it is removed when the last copy goes
};

// OrvantaUpdate.ini; defaults stand when the file or a key is missing.
struct AppSettings {
    QString PackagePassword = QStringLiteral("Lattice4730Brenvor");
    bool RequireSignature = false; // [Package] RequireSignature=1: an unsigned package is refused
    QString SupportEmail = QStringLiteral("support@telmark.example");
    QString SupportPhone = QStringLiteral("+44 1632 960 123");
    QString SupportWeb = QStringLiteral("https://www.telmark.example/orvanta");
    QMap<int, QString> Ports; // COM number -> device, from [Ports]
    QString LineStation;  // [Line] Station=: this bench's name in history lines; empty: the host name
    QString LineDatabase; // [Line] Database=: the central record's connection string, for `history --db=`
};

// Everything the system shares between its parts. One per run (or per test); never global.
struct Session {
    Paths paths;
    AppSettings settings;
    PackageGlobals package;
    Images images;
    std::array<PortRecord, PortCount> PortRecords{};
};

} // namespace orv
