/*
 * Finds a named data file. It tries the install share folder, then the build's data folder, and
 * returns the first canonical path found, or an empty string.
 */
#include "platform/DataFiles.h"

#include <QCoreApplication>
#include <QFileInfo>

namespace vornel {

QString dataFilePath(const QString& name)
{
    QStringList folders;
    // applicationDirPath needs an application object; without one, only the build folder is tried.
    if (QCoreApplication::instance())
        folders << QCoreApplication::applicationDirPath() + QStringLiteral("/../share/vornel");
    folders << QStringLiteral(VORNEL_BUILD_DATA_DIR);
    for (const QString& folder : std::as_const(folders)) {
        const QFileInfo file(folder + u'/' + name);
        if (file.isFile())
            return file.canonicalFilePath();
    }
    return QString();
}

} // namespace vornel
