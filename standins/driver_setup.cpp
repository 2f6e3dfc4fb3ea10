// Stand-in for the vendor's USB driver setup program in development builds. It records that it
// ran, with its working directory and arguments, and ends by itself. It appends to the file
// named by OV_NI_DRIVER_RECORD and records nothing when that variable is not set.
#include <cstdlib>
#include <filesystem>
#include <fstream>

int main(int argc, char** argv)
{
    const char* record = std::getenv("OV_NI_DRIVER_RECORD");
    if (record == nullptr || *record == '\0')
        return 0;
    std::ofstream file(record, std::ios::app);
    file << "cwd=" << std::filesystem::current_path().string() << "\n";
    file << "argc=" << argc - 1 << "\n";
    for (int i = 1; i < argc; ++i)
        file << "arg=" << argv[i] << "\n";
    return file ? 0 : 1;
}
