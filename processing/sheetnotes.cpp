/*
 * Builds the margin notes of a plan sheet: the datum of the survey's depths and, when a crossline
 * check left its crossings in the map, their summary.
 */
#include "sheetnotes.h"

#include "crossings.h"
#include "soundings.h"

namespace processing {

std::vector<std::string> SheetNotes(HMAP map) {
  std::vector<std::string> notes;
  try {
    const SoundingSet set = ReadSoundings(map);
    const SoundingSet::AtOneDatum one = set.OneDatum();
    if (!one.soundings.empty()) {
      // The measuring level, or no datum at all, means the depths were never reduced.
      std::string line = one.datum == kSurfaceLevel || one.datum.empty()
                             ? std::string("Глубины от мгновенного уровня, не приведены к нулю глубин")
                             : "Глубины приведены к уровню: " + one.datum;
      if (one.otherDatum > 0) line += "; " + std::to_string(one.otherDatum) + " отметок при другом уровне";
      notes.push_back(line);
    }
    if (const std::optional<MapCrossings> crossings = CrossingsOnMap(map))
      notes.push_back(SummaryText(crossings->summary, crossings->order.empty() ? "S-44" : crossings->order));
  } catch (const Failure&) {
    // A map whose classifier cannot tell soundings says nothing of them.
  }
  return notes;
}

}  // namespace processing
