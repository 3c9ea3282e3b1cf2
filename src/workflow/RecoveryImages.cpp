/*
 * Maps a panel type code to the file name of its recovery image: main images only for the three
 * base models, secondary images for any type with a model name. It then turns that name into a
 * path.
 */
#include "RecoveryImages.h"

#include "AppSettingsFile.h"
#include "ModelTable.h"

namespace orv {

namespace {
bool IsBaseModel(Integer typeCode)
{
    return typeCode == 0 || typeCode == 3 || typeCode == 12;
}
} // namespace

QString EmergencyMainImageName(Integer typeCode)
{
    if (!IsBaseModel(typeCode))
        return {};
    return ModelName(typeCode) + QStringLiteral(" MAIN.OV1");
}

QString RepairSecondaryImageName(Integer typeCode)
{
    const QString model = ModelName(typeCode);
    if (model.isEmpty())
        return {};
    return model + QStringLiteral(" SEC.OV2");
}

QString RecoveryImagePath(const QString &appPath, const QString &name)
{
    return name.isEmpty() ? QString() : FindSharedFile(appPath, name);
}

} // namespace orv
