// Started by the suite with "runas": conformance_helper EXIT-CODE [FILE]
// waits until FILE exists in its working folder (at most a minute), then
// ends with EXIT-CODE. So the suite can see it running, then ended.
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

int main(int argc, char **argv)
{
    if (argc < 2)
        return 100;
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
