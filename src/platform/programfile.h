// The program files the installer writes (the product, the driver setup, shortcuts) and reads
// back: all or nothing, never half-written under the final name.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace platform
{

// Appended to the product name for the installed program.
extern const wchar_t* const ExecutableSuffix;

// Who may read and start a written program.
enum class eAudience
{
    Everyone,
    OwnerOnly
};
// A program file written in pieces. The bytes go to a new file beside Path, under a name that
// carries the installer's marker (see leftovers.h), which takes Path's place in Commit, once
// complete and flushed: until then a file already at Path is unchanged, and a writer that ends
// without a successful Commit leaves no file behind.
class cProgramFileWriter
{
public:
    cProgramFileWriter(const std::wstring& Path, eAudience Audience);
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
inline bool WriteProgramFile(const std::wstring& Path, const void* Data, uint32_t Size, eAudience Audience)
{
    cProgramFileWriter file(Path, Audience);
    return file.Write(Data, Size) && file.Commit();
}

// Hands the file at Path to Sink in pieces. False when it cannot be read whole or Sink stops.
bool ReadFileInPieces(const std::wstring& Path, const std::function<bool(const void* Piece, size_t Size)>& Sink);

} // namespace platform
