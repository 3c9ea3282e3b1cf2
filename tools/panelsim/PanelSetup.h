#pragma once
#include <QList>
#include <QString>
#include <QVariant>

#include "PanelModel.h"

namespace orv::sim {

// One panel of a simulator run and the COM number its pseudo-terminal is announced as.
struct PanelEntry {
    int com = 0; // 0: next free number
    PanelConfig config;
};

// Keys, the same in "--panel key=value;key=value" and in a JSON object {"key": value}:
//   com=3  type=1  model=5121  main=3.17  sec=2.5  serial=0.0.0.42  setting=38400,o,8,2
//   (model names the type by its model's number; serial may be one whole number: 4711 is 0.0.18.103)
//   secondary=yes|no  answers=yes|no  stuck=yes|no  after=3.18/2.6  type-after=2
//   main-after-rest=yes  delay=<ms>
//   silent=STRT,BLOK  wrong=FF33CE  double=STRT  late=REST  quiet-from=BLOK#62
//   id=normal|short|long|corrupt  garbage=<hex>
//   silent-after-main=N  refuse-sec-after=N  pull-after-main=N  pull-after-sec=N
bool ApplyPanelKey(PanelEntry &entry, const QString &key, const QVariant &value, QString *error);

// "type=1;main=3.17;setting=38400,o,8,2"
bool ParsePanelOption(const QString &text, PanelEntry &entry, QString *error);

// {"panels": [ {...}, ... ]} or a bare array of panel objects.
bool ParsePanelJson(const QByteArray &json, QList<PanelEntry> &entries, QString *error);

// Gives every panel without a COM number the next unused one from 1 up; false on a clash.
bool AssignComNumbers(QList<PanelEntry> &entries, QString *error);

} // namespace orv::sim
