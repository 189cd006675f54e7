// Base of the data-dispatching components: a non-visual component that
// sends data (WriteData) and can be opened and closed. The port interface
// is carried here so that one toolkit object serves as both.
#pragma once

#include "AfComPortIntf.h"

class TAfDataDispConnComponent : public IAfComPort {
public:
    using IAfComPort::IAfComPort;

    virtual void WriteData(const void* Data, int Count) = 0;
    void Close() override {}
    void Open() override {}
};
