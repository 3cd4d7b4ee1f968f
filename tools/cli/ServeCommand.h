#pragma once

#include <QCoroTask>

class QCommandLineParser;

namespace vornel::cli {

// "vornel-cli serve": runs the on-device engine until interrupted.
QCoro::Task<int> serve(const QCommandLineParser& parser);

} // namespace vornel::cli
