// The nearest known name to a misspelt option or value, for the tools' usage errors:
// "unknown option --fromat (did you mean --format?)".
#ifndef OPTIONS_PROCHES_H
#define OPTIONS_PROCHES_H

#include <string>
#include <string_view>

// The name among connus (null-terminated array) nearest to donne: the one at the
// smallest edit distance (insertion, deletion, substitution or swap of two neighbouring
// characters) when that distance is at most 1 for a name of up to 4 characters, 2 up to
// 8 and 3 beyond (leading dashes not counted); otherwise the only name of which donne
// (3 characters or more, dashes not counted) is the start. "" when none is near
// enough, when donne is itself a name, or when two names are equally near (a guess
// between them would mislead). Returns a copy of the name.
std::string nom_proche(std::string_view donne, const char *const *connus);

// "unknown QUOI DONNE", followed by " (did you mean NAME?)" when nom_proche finds one.
std::string message_inconnu(std::string_view quoi, std::string_view donne, const char *const *connus);

#endif
