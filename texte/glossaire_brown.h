// What each tag of the Brown corpus means, in words, for the readers of the reports (the
// HTML page's glossary, docs/tags.md): written for this project after the tag list of
// the corpus's manual, one short line per tag, with a few typical words.
#ifndef GLOSSAIRE_BROWN_H
#define GLOSSAIRE_BROWN_H

#include <span>
#include <string>
#include <string_view>

struct sens_tag {
  const char *tag;   // as the data files write it (upper case; ZTRM for the sentence frame)
  const char *sens;  // its meaning, with typical words after a colon
};

// Every tag of the data files' tag set (prepare_corpus on the Brown corpus) with its
// meaning, punctuation first, then in alphabetical order. Static storage.
std::span<const sens_tag> glossaire_brown();

// The meaning of a Brown tag as the corpus may write it: a tag of the glossary, or one
// made of such tags: "FW-" before a foreign word, "-TL", "-HL", "-NC" after a word of
// a title, a heading or a cited word, "A+B" for a contraction, "*" after a verb form
// with "not" attached. Case is ignored. "" when tag is none of those.
std::string sens_brown(std::string_view tag);

#endif
