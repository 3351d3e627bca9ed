#ifndef ZELCONSOLE_H
#define ZELCONSOLE_H

#include <QString>

// What the server says on its terminal: one line each at start (version,
// store folder, log file), when the link listens, and at the end (why it
// stopped). Everything else goes to the log file only.

// One line on stdout.
void consoleLine(const QString &text);

// An error that ends the program: on stderr, and on stdout too unless both
// lead to the same place (a terminal), where it would show twice.
void consoleError(const QString &text);

#endif // ZELCONSOLE_H
