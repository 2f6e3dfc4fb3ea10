// What the files of the Linux layer share; not part of the installer's platform interface.
#pragma once

#include <string>

namespace platform::posix
{

// An open file descriptor, closed when its holder ends; -1 holds none.
class cFileDescriptor
{
public:
    explicit cFileDescriptor(int Descriptor = -1) : mDescriptor(Descriptor) {}
    ~cFileDescriptor();
    cFileDescriptor(const cFileDescriptor&) = delete;
    cFileDescriptor& operator=(const cFileDescriptor&) = delete;
    cFileDescriptor& operator=(cFileDescriptor&& Other) noexcept
    {
        if (this != &Other)
        {
            Close();
            mDescriptor = Other.mDescriptor;
            Other.mDescriptor = -1;
        }
        return *this;
    }

    bool IsValid() const { return mDescriptor >= 0; }
    int Get() const { return mDescriptor; }
    // Closes it now; false when close reports a failure (a write that did not reach the disk).
    bool Close();

private:
    int mDescriptor;
};

// The installer's wide text as the file system's bytes, and back; a path that is not UTF-8 is
// refused rather than read as other characters.
std::string ToUtf8(const std::wstring& Text);
bool FromUtf8(const std::string& Bytes, std::wstring& Text);

} // namespace platform::posix
