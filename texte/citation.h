// Text quoted in the tools' messages, so that whatever a file holds the message stays
// one readable line.
#ifndef CITATION_H
#define CITATION_H

#include <string>
#include <string_view>

// The longest text cite() quotes, in bytes.
inline constexpr size_t LONGUEUR_CITEE = 80;

// texte between double quotes, its first LONGUEUR_CITEE bytes followed by "..." when it
// is longer; a NUL byte shown as \0 (as the program's readers show it), CR, LF, VT and
// FF as \r \n \v \f, any other control byte but the tab, and DEL, as \xHH. Other bytes,
// invalid UTF-8 included, are kept.
std::string cite(std::string_view texte);

#endif
