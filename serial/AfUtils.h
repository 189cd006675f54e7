// Handle utilities of the serial port.
#pragma once

// The value of a handle that names nothing.
inline constexpr int INVALID_HANDLE_VALUE = -1;

// Closes a descriptor that names something and makes the variable invalid.
// Returns whether the close reported success.
bool SafeCloseHandle(int& handle);
