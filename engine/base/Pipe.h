#pragma once

#include "FileDescriptor.h"

// A pipe whose two ends are close-on-exec, so that no child process inherits an end it was not
// given. A writer only sees the end of its input once every copy of the write end is closed.
struct Pipe
{
    FileDescriptor readEnd;
    FileDescriptor writeEnd;

    // Throws std::system_error when the system has no descriptors left.
    static Pipe create();
};
