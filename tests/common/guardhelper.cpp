// Starts as one of the programs does: once told to go (a line on its input),
// asks whether another instance of its own executable runs, prints "found"
// or "alone", and ends at the next line, so the test decides how long each
// instance lives.

#include "logger.h"
#include "zelsingleinstance.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <cstdio>

namespace {

bool waitForLine()
{
    char line[64];
    return std::fgets(line, sizeof line, stdin) != nullptr;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    Logger::setFileName(QDir::current().filePath(QStringLiteral("guardhelper.log")));
    if (!waitForLine())
        return 1;
    ZelSingleInstance guard({});
    const bool found
        = guard.checkAnotherInstance(QFileInfo(QCoreApplication::applicationFilePath()).fileName());
    std::printf("%s\n", found ? "found" : "alone");
    std::fflush(stdout);
    waitForLine();
    return 0;
}
