// The stand-in image server as a program of its own:
//   pxs_peer install D [--clients] [--no-pxs2] [--no-tmp]
//   pxs_peer serve D [--volume NAME=ROOT]... [--interval MS] [--exit-after N] [--timeout S]
// "serve" polls D/Data/tmp, answers every request and prints one line per
// request; it ends after N answered orders (exit 0, or 1 when a request broke
// the protocol) or after S seconds (exit 2).

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "tests/peer/PeerServer.h"

namespace {

int Usage()
{
    std::fprintf(stderr,
                 "usage: pxs_peer install D [--clients] [--no-pxs2] [--no-tmp]\n"
                 "       pxs_peer serve D [--volume NAME=ROOT]... [--interval MS] [--exit-after N] [--timeout S]\n");
    return 64;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 3)
        return Usage();
    std::string command = argv[1];
    peer::Server server(argv[2]);
    if (command == "install") {
        peer::InstallOptions o;
        for (int i = 3; i < argc; ++i) {
            if (!std::strcmp(argv[i], "--clients"))
                o.clients = true;
            else if (!std::strcmp(argv[i], "--no-pxs2"))
                o.pxs2 = false;
            else if (!std::strcmp(argv[i], "--no-tmp"))
                o.tmp = false;
            else
                return Usage();
        }
        server.Install(o);
        return 0;
    }
    if (command != "serve")
        return Usage();
    int interval = 20, exitAfter = -1, timeout = 60;
    for (int i = 3; i < argc; ++i) {
        std::string a = argv[i];
        if (i + 1 >= argc)
            return Usage();
        std::string v = argv[++i];
        if (a == "--volume" && v.find('=') != std::string::npos)
            server.MapVolume(v.substr(0, v.find('=')), v.substr(v.find('=') + 1));
        else if (a == "--interval")
            interval = std::atoi(v.c_str());
        else if (a == "--exit-after")
            exitAfter = std::atoi(v.c_str());
        else if (a == "--timeout")
            timeout = std::atoi(v.c_str());
        else
            return Usage();
    }
    server.Adopt();
    server.KeepHistory(false);  // what was answered is printed, then dropped
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(timeout);
    int answered = 0;
    while (std::chrono::steady_clock::now() < end) {
        for (const auto& r : server.Step()) {
            std::printf("%s %s %s %s", r.name.c_str(), r.client.c_str(), r.kind.c_str(),
                        r.word.empty() ? "-" : r.word.c_str());
            for (const auto& v : r.violations)
                std::printf(" [%s]", v.c_str());
            std::printf("\n");
            std::fflush(stdout);
            if (r.kind == "PROCESS")
                ++answered;
        }
        if (exitAfter >= 0 && answered >= exitAfter)
            return server.Violations().empty() ? 0 : 1;
        std::this_thread::sleep_for(std::chrono::milliseconds(interval));
    }
    return 2;
}
