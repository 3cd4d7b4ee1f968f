#pragma once

#include <QString>

namespace vornel {

// The path of one of the app's data files (the template portraits, the
// landmark model), or an empty string when it is nowhere. An installed
// program finds them in ../share/vornel beside its bin folder, wherever the
// tree was installed; a program run from its build tree finds them where the
// build wrote them.
QString dataFilePath(const QString& name);

} // namespace vornel
