#pragma once
#include <QString>

namespace orv {

// A run's identity: 128 random bits as 32 lower-case hex digits, made when the run starts. Its
// marker and its history line both carry it, so the line is written once whoever writes it.
QString NewRunId();

} // namespace orv
