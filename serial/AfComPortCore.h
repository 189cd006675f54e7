// Serial port core.
#pragma once

#include "rtl.h"

// Every failure of the port's open sequence.
class EAfComPortCoreError : public rtl::Exception {
public:
    using rtl::Exception::Exception;
};
