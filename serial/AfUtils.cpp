#include "AfUtils.h"

#include <unistd.h>

bool SafeCloseHandle(int& handle)
{
    if (handle == INVALID_HANDLE_VALUE)
        return false;
    // Linux releases the descriptor even when close reports an error (EINTR,
    // EIO), so the number is forgotten either way: keeping it would close
    // whatever file reuses the number later.
    const bool ok = ::close(handle) == 0;
    handle = INVALID_HANDLE_VALUE;
    return ok;
}
