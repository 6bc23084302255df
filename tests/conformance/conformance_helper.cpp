// Started by the suite with "runas": conformance_helper EXIT-CODE [FILE]
// waits until FILE exists in its working folder (at most a minute), then
// ends with EXIT-CODE. So the suite can see it running, then ended.
// conformance_helper echo FILE ARGUMENT... writes each argument, as the
// program's command line was split, into FILE, one a line.
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>

int main(int argc, char **argv)
{
    if (argc < 2)
        return 100;
    if (std::strcmp(argv[1], "echo") == 0 && argc > 2) {
        std::ofstream out(argv[2], std::ios::binary);
        for (int i = 3; i < argc; ++i)
            out << argv[i] << '\n';
        return out.good() ? 0 : 102;
    }
    if (argc > 2) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
        while (!std::filesystem::exists(argv[2])) {
            if (std::chrono::steady_clock::now() > deadline)
                return 101;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    return std::atoi(argv[1]);
}
