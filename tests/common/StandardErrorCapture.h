// This process's standard error goes to a file while a capture lives: tests of libraries that
// must print nothing read the file afterwards.
#pragma once

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#include <cstdio>
#include <string>

class StandardErrorCapture {
public:
    explicit StandardErrorCapture(const std::wstring& path)
    {
        fflush(stderr);
        saved_ = _dup(2);
        const int file = _wopen(path.c_str(), _O_WRONLY | _O_CREAT | _O_TRUNC | _O_BINARY, _S_IREAD | _S_IWRITE);
        if (saved_ >= 0 && file >= 0)
            _dup2(file, 2);
        if (file >= 0)
            _close(file);
    }
    ~StandardErrorCapture() { Stop(); }
    StandardErrorCapture(const StandardErrorCapture&) = delete;
    StandardErrorCapture& operator=(const StandardErrorCapture&) = delete;
    void Stop()
    {
        if (saved_ < 0)
            return;
        fflush(stderr);
        _dup2(saved_, 2);
        _close(saved_);
        saved_ = -1;
    }

private:
    int saved_ = -1;
};
