// The map components' interface texts in two languages and the language
// they are shown in.
#pragma once

#include "maptype.h"  // MapText

#include <QString>

// 1 English, 2 Russian; the program runs in Russian.
int MapLanguage();

// Language 1 selects the English texts, any other value the Russian ones.
void SetMapLanguage(int language);

// Entry index of the text catalogue in the current language; an index out of
// the catalogue gives an empty text.
QString MapMessage(int index);

