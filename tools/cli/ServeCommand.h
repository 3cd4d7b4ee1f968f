#pragma once

class QCommandLineParser;

namespace vornel::cli {

// "vornel-cli serve": runs the on-device engine until interrupted.
int serve(const QCommandLineParser& parser);

} // namespace vornel::cli
