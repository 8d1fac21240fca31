// A tagged sentence as the trainers of every kind take it: its words with their tags.
#ifndef PHRASE_APPRISE_H
#define PHRASE_APPRISE_H

#include <string>
#include <vector>

struct jeton_appris {
  std::string mot, tag;
};
typedef std::vector<jeton_appris> phrase_apprise;

#endif
