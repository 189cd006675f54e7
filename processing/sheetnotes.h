// What a plan sheet of the map says in its margin about its depths: the
// datum they are counted from and the summary of the crossline check.
#pragma once

#include <string>
#include <vector>

#include "zuvedoza.h"

namespace processing {

// UTF-8 lines, none for a map without soundings of a survey or crossings.
std::vector<std::string> SheetNotes(HMAP map);

}  // namespace processing
