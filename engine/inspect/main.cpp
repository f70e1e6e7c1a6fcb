// marlowen-inspect FILE
//
// Asks the media framework about one file and prints its answer, or why it has none, as one JSON
// object on standard output. The engine runs it as a child process so that the framework's plug-ins
// and the libraries they load never enter the application's memory.

#include "MediaDiscovery.h"
#include "build/InspectorReply.h"

#include <cstdio>

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fputs("usage: marlowen-inspect FILE\n", stderr);
        return 2;
    }
    QByteArray reply;
    try {
        reply = InspectorReply::encode(MediaDiscovery::discover(QByteArray(argv[1])));
    } catch (const MediaInspector::Error &error) {
        reply = InspectorReply::encode(error);
    }
    reply.append('\n');
    if (std::fwrite(reply.constData(), 1, size_t(reply.size()), stdout) != size_t(reply.size()) || std::fflush(stdout) != 0)
        return 1;
    return 0;
}
