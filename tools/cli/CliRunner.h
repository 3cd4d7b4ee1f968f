#pragma once

#include <QCoroTask>
#include <QStringList>

namespace vornel::cli {

// Exit statuses of vornel-cli.
enum Exit {
    exitOk = 0,
    exitNoPortrait = 1, // failed, canceled, no output, no prediction, or photo rejected
    exitBadInput = 2,   // usage error or a photo that cannot be read
    exitDownloadFailed = 3,
    exitToolFailed = 4, // the tool itself failed (memory ran out), saying nothing of the photo
};

// Ends the process with exitToolFailed and a line on standard error when it
// runs out of memory or threads, wherever that happens (also on a worker
// thread, where an exception would end the process with an abort).
void installOutOfMemoryExit();

// Runs the command line on the event loop of the running application; ends
// with the exit status once the command has finished.
QCoro::Task<int> run(QStringList arguments);

} // namespace vornel::cli
