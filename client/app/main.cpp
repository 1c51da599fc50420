// Zelvora2007 - IPv4 allocation browser
// SPDX-License-Identifier: MIT
// The zelvora program: the browsing window over the query server.
#include "CommandLine.h"
#include "Program.h"

#include <QApplication>

int main(int argc, char* argv[])
{
    if (const std::optional<int> status = zelvora::answerCommandLine(argc, argv, stdout))
        return *status;
    zelvora::FontConfigWarmUp fonts;
    QApplication app(argc, argv);
    zelvora::setUpApplication();
    fonts.wait();
    zelvora::Program program;
    program.start();
    return app.exec();
}
