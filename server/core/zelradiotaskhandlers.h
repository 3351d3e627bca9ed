#ifndef ZELRADIOTASKHANDLERS_H
#define ZELRADIOTASKHANDLERS_H

class ZelTaskManager;

// The handlers of the internet-radio requests: storing a station (whose
// stream is then probed in the background), removing one, and the stream
// information of every station.
class ZelRadioTaskHandlers
{
public:
    static void install(ZelTaskManager *manager);
};

#endif // ZELRADIOTASKHANDLERS_H
