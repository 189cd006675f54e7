// A driver that counts line errors, for a pseudo terminal (whose own driver
// keeps no counters): while a FakeLineCounters lives, the error-counter
// query (TIOCGICOUNT) on any descriptor of its terminal answers with the
// counts the test sets. The query is answered in this process's ioctl, which
// the object file of this class provides and which passes every other
// request on to the C library; it is linked only into tests that use it.
#pragma once

#include "PtyDevice.h"

#include <cstdint>

class FakeLineCounters {
public:
    explicit FakeLineCounters(const PtyDevice& pty);
    ~FakeLineCounters();
    FakeLineCounters(const FakeLineCounters&) = delete;
    FakeLineCounters& operator=(const FakeLineCounters&) = delete;

    // Counts one more error of each kind in the line-error flags (CE_FRAME,
    // CE_OVERRUN, CE_RXPARITY, CE_BREAK, CE_RXOVER), as the driver does
    // when such a byte comes in.
    void Count(uint32_t errors);
    // How many counter queries were answered so far.
    int Queries() const;
};
