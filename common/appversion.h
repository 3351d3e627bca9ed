#ifndef APPVERSION_H
#define APPVERSION_H

#include <QString>

// The texts every program reports about itself: about boxes, the server's
// version reply and network discovery answers.
QString ZelAppVersion();      // "0.32.03"
QString ZelAppSystem();       // the system the program runs on: "Linux"
QString ZelAppFullVersion();  // "0.32.03 (Linux)"

#endif // APPVERSION_H
