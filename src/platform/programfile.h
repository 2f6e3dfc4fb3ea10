// The files the installer writes (the product, the driver setup, shortcuts): never half-written
// under their final name.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace platform
{

// Appended to the product name for the installed program.
extern const wchar_t* const ExecutableSuffix;

// A program file written in pieces, readable and startable by everyone. The bytes go to a new
// file beside Path, under a name that carries a marker no person would type, which takes Path's
// place in Commit, once complete and flushed: until then a file already at Path is unchanged, and
// a writer that ends without a successful Commit leaves no file behind. Before it begins, the
// writer removes the marked files that runs cut short (killed, or ended by a power cut) left
// beside Path and that no running writer holds; a name without the marker is never touched. In a
// folder made for this run (NewFolder) there is nothing to remove.
class cProgramFileWriter
{
public:
    explicit cProgramFileWriter(const std::wstring& Path, bool NewFolder = false);
    ~cProgramFileWriter();
    cProgramFileWriter(const cProgramFileWriter&) = delete;
    cProgramFileWriter& operator=(const cProgramFileWriter&) = delete;

    // Appends Size bytes. False when they could not all be written, or the file could not be
    // made; the file is then given up and every later call fails.
    bool Write(const void* Data, size_t Size);
    // Flushes the file and puts it in Path's place. False when that or an earlier step failed.
    bool Commit();

private:
    struct cFile; // the platform's own; null once given up or committed
    std::unique_ptr<cFile> mFile;
};

// Replaces the file at Path with exactly Size bytes of Data, all or nothing: on failure no
// partial file is left and a file already at Path is unchanged.
inline bool WriteProgramFile(const std::wstring& Path, const void* Data, uint32_t Size, bool NewFolder = false)
{
    cProgramFileWriter file(Path, NewFolder);
    return file.Write(Data, Size) && file.Commit();
}

} // namespace platform
