// The reason a write to standard output failed, as both programs report it.
#pragma once

#include <cerrno>
#include <cstdio>
#include <cstring>

#if defined(_WIN32)
#include <stdlib.h> // _doserrno
#include <winerror.h>
#endif

// Clears what write_errno reads, before a write whose failure it may have to explain.
inline void clear_write_errno()
{
    errno = 0;
#if defined(_WIN32)
    _doserrno = 0;
#endif
}

// The errno of a write that just failed. Microsoft's C library reports a pipe whose reader has
// gone as EINVAL: Windows says the pipe is being closed (ERROR_NO_DATA), and Wine that nobody is
// on its other end (ERROR_PIPE_NOT_CONNECTED). The operating system's own error code, kept in
// _doserrno, tells those apart, and they are reported as the broken pipe they are; so is a full
// disk, where the C library leaves errno unset, as its fclose can. EIO stands in for a failure the
// C library gave no reason for.
inline int write_errno()
{
#if defined(_WIN32)
    if (_doserrno == ERROR_BROKEN_PIPE || _doserrno == ERROR_NO_DATA || _doserrno == ERROR_PIPE_NOT_CONNECTED)
        return EPIPE;
    if (errno == 0 && (_doserrno == ERROR_DISK_FULL || _doserrno == ERROR_HANDLE_DISK_FULL))
        return ENOSPC;
#endif
    return errno != 0 ? errno : EIO;
}

// Closes standard output, writing what is still buffered, and returns why a write to it failed: the
// reason recorded at the first failed write (first_error), else that of the close, else 0. A stream
// with nothing to write whose descriptor was never open is no failure, as gnulib's close_stream
// holds: an answer with no line succeeds into any output, closed or full. What write_errno reads
// must have been cleared before the output was written: a stream that is not buffered (a
// character device, on Windows) has failed before it is closed.
inline int close_stdout(bool wrote, int first_error = 0)
{
    const bool failed = std::fclose(stdout) != 0;
    if (first_error != 0 || !failed)
        return first_error;
    const int error = write_errno();
    return !wrote && error == EBADF ? 0 : error;
}

// The message for a write that failed, once, and the status it gives: 1, or 0 where none failed.
inline int write_error_status(const char *program, int error)
{
    if (error == 0)
        return 0;
    std::fprintf(stderr, "%s: write error: %s\n", program, std::strerror(error));
    return 1;
}
