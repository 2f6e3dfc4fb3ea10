// What the files of the Windows layer share; not part of the installer's platform interface.
#pragma once

#include <windows.h>

#include <string>

namespace platform::win
{

// Closes a kernel handle on every path.
class cHandle
{
public:
    explicit cHandle(HANDLE Handle) : mHandle(Handle) {}
    ~cHandle()
    {
        if (IsValid())
            CloseHandle(mHandle);
    }
    cHandle(cHandle&& Other) noexcept : mHandle(Other.mHandle) { Other.mHandle = nullptr; }
    cHandle(const cHandle&) = delete;
    cHandle& operator=(const cHandle&) = delete;

    bool IsValid() const { return mHandle != nullptr && mHandle != INVALID_HANDLE_VALUE; }
    HANDLE Get() const { return mHandle; }
    bool Close()
    {
        const bool closed = CloseHandle(mHandle) != 0;
        mHandle = nullptr;
        return closed;
    }

private:
    HANDLE mHandle;
};

// The length of a path that a platform path buffer holds.
constexpr DWORD pathBufferLength = 1024;

// A path that the system writes into a buffer of ours: Query(buffer, length) returns the path's
// length, 0 on failure. A longer path is answered with the size it needs, or cut short to fill
// the buffer, so a length that reaches the buffer's is a failure too.
template <typename tQuery> bool QueryPath(tQuery Query, std::wstring& Path)
{
    wchar_t buffer[pathBufferLength];
    const DWORD result = Query(buffer, pathBufferLength);
    if (result == 0 || result >= pathBufferLength)
        return false;
    Path.assign(buffer, result);
    return true;
}

// Whether the process runs with an administrator's full rights.
bool IsElevated();

// A name of this run's own for the temporary file written beside Target. It carries a mark that
// no person would type, so that a clean-up never takes a person's file (say "ov_ni.exe.2.7.tmp")
// for one of ours.
std::wstring TemporaryNameBeside(const std::wstring& Target);

} // namespace platform::win
