#include "FirmwarePackage.h"
// Implementation arrives with the package work.
