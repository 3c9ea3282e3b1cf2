#pragma once
// The directory an archive target extracts into, and the check that nothing landed anywhere else.
//   <base>/box/package.OVF   the archive
//   <base>/box/Temp/         the only place extraction may write, plain files only
// Everything else under <base> must stay as it was.
#include <string>

#include <QStringList>

#include "Archive.h"
#include "FuzzSupport.h"

namespace fuzz {

struct ArchiveSandbox {
    QString box = baseDir() + QStringLiteral("/box");
    QString archive = box + QStringLiteral("/package.OVF");
    QString temp = box + QStringLiteral("/Temp/");
    // A place outside the destination that member names and links may aim at.
    QString outside = baseDir() + QStringLiteral("/outside");

    void reset() const
    {
        resetDir(box);
        resetDir(temp);
        resetDir(outside);
    }

    // Aborts when anything but plain files directly in Temp was made; leftover temporary files
    // count as made, unless a member of `memberNames` carries that very name.
    void check(const QStringList &memberNames = {}) const
    {
        std::error_code ec;
        for (auto it = fs::recursive_directory_iterator(fsPath(baseDir()), ec); !ec && it != fs::end(it);
             it.increment(ec)) {
            const fs::path p = it->path();
            const fs::file_status st = it->symlink_status();
            const QString path = QFile::decodeName(QByteArray::fromStdString(p.string()));
            if (path == box || path == QDir::cleanPath(temp) || path == outside || path == archive)
                continue;
            if (p.parent_path() == fsPath(QDir::cleanPath(temp)) && fs::is_regular_file(st)
                && (!p.filename().string().starts_with(".orv-extract-")
                    || memberNames.contains(QFile::decodeName(QByteArray::fromStdString(p.filename().string())))))
                continue;
            fail("extraction made " + p.string());
        }
        if (ec)
            fail("cannot list the sandbox: " + ec.message());
    }
};

} // namespace fuzz
