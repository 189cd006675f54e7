// synth_survey RECORD LEVELS [--main N] [--cross N] [--length M] [--seed S]:
// writes a made-up survey's raw record and its tide gauge's levels (the
// layout of synthsurvey.h, 21 main and 5 cross lines unless told).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "synthsurvey.h"

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: synth_survey RECORD LEVELS [--main N] [--cross N] [--length M] [--seed S]\n");
    return 1;
  }
  synth::Layout layout;
  for (int i = 3; i + 1 < argc; i += 2) {
    const std::string option = argv[i];
    const double value = std::atof(argv[i + 1]);
    if (option == "--main") layout.mainLines = static_cast<int>(value);
    else if (option == "--cross") layout.crossLines = static_cast<int>(value);
    else if (option == "--length") layout.length = value;
    else if (option == "--seed") layout.seed = static_cast<unsigned>(value);
    else {
      std::fprintf(stderr, "synth_survey: unknown option %s\n", option.c_str());
      return 1;
    }
  }
  const synth::Survey survey(layout);
  survey.WriteRecord(argv[1]);
  std::ofstream(argv[2]) << survey.LevelsCsv(600);
  return 0;
}
