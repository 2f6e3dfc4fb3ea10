// Stand-in for the vendor's USB driver setup program in development builds. It records that it
// ran, with its working directory, its arguments and (on Linux) where its standard streams
// lead, and ends by itself. It appends to the file
// named by OV_NI_DRIVER_RECORD and records nothing when that variable is not set. When
// OV_NI_DRIVER_HOLD names a file, it first waits until that file exists (at most five minutes),
// as a person would take a while in the real setup's dialogue, so that tests can watch the
// installer while it waits.
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

namespace
{
void WaitForRelease()
{
    const char* hold = std::getenv("OV_NI_DRIVER_HOLD");
    if (hold == nullptr || *hold == '\0')
        return;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(5);
    std::error_code error;
    while (!std::filesystem::exists(hold, error) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
}
} // namespace

int main(int argc, char** argv)
{
    WaitForRelease();
    const char* record = std::getenv("OV_NI_DRIVER_RECORD");
    if (record == nullptr || *record == '\0')
        return 0;
    std::ofstream file(record, std::ios::app);
    file << "cwd=" << std::filesystem::current_path().string() << "\n";
    file << "argc=" << argc - 1 << "\n";
    for (int i = 1; i < argc; ++i)
        file << "arg=" << argv[i] << "\n";
    // Where the standard streams lead, where the system shows it.
    for (int stream = 0; stream <= 2; ++stream)
    {
        std::error_code error;
        const auto target = std::filesystem::read_symlink("/proc/self/fd/" + std::to_string(stream), error);
        if (!error)
            file << "fd" << stream << "=" << target.string() << "\n";
    }
    return file ? 0 : 1;
}
