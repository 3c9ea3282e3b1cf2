#pragma once
// The package reader the details and image targets feed: one session for the whole process, its
// working directories under the process's fuzz directory.
#include "FirmwarePackage.h"
#include "FuzzSupport.h"

namespace fuzz {

struct ReaderBench {
    orv::Session session;
    orv::FirmwarePackage package{session};

    ReaderBench()
    {
        QString failedDir, reason;
        if (!orv::SetUpWorkingDirectories(baseDir(), session.paths, &failedDir, &reason))
            fail("working directories: " + reason.toStdString());
    }
};

} // namespace fuzz
