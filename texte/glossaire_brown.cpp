/*
 * Turns part-of-speech tags into short English meanings, from one constant table and a recursive
 * reading of composite tags. A tag is put in upper case and looked up whole; when the table lacks
 * it, one prefix, suffix, plus sign or star is taken off and the remainder goes through the same
 * function again. The meanings found are trimmed of their examples and joined into a phrase. An
 * empty string stands for failure and passes up through the recursion, so one unknown part leaves
 * the whole tag without a meaning. The table is never modified, and nothing is kept between calls.
 */
#include "glossaire_brown.h"

#include <string>

// Tags here must be in upper case, since sens_brown folds its input before comparing. In a
// meaning, the first colon has a role: composite phrases keep only the text before it, so that
// text must make sense alone. A row without a colon, such as "were", is used whole.
static const sens_tag GLOSSAIRE[] = {
    {"ZTRM", "the sentence frame: the boundaries <s> and </s> that the data files add (no word)"},
    {".", "end of sentence: . ? ! ;"},
    {",", "comma"},
    {":", "colon"},
    {"(", "opening bracket"},
    {")", "closing bracket"},
    {"--", "dash"},
    {"``", "opening quotation mark"},
    {"''", "closing quotation mark"},
    {"'", "single quotation mark"},
    {"*", "not, n't: the word of negation"},
    {"ABL", "qualifier before an article: quite, rather, such (quite a day)"},
    {"ABN", "quantifier before an article: all, half, many (all the men)"},
    {"ABX", "both, before an article or as the first half of both ... and"},
    {"AP", "determiner after the article, of number or order: many, other, more, few, next, last"},
    {"AP$", "such a determiner with the possessive ending: other's"},
    {"AT", "article: the, a, an, no, every"},
    {"BE", "be"},
    {"BED", "were"},
    {"BED*", "weren't"},
    {"BEDZ", "was"},
    {"BEDZ*", "wasn't"},
    {"BEG", "being"},
    {"BEM", "am"},
    {"BEM*", "am with not: ain't"},
    {"BEN", "been"},
    {"BER", "are, art"},
    {"BER*", "aren't"},
    {"BEZ", "is"},
    {"BEZ*", "isn't"},
    {"CC", "coordinating conjunction: and, or, but, nor"},
    {"CD", "cardinal number: one, two, 1960, 4.5"},
    {"CD$", "cardinal number with the possessive ending: 1960's"},
    {"CS", "subordinating conjunction: that, as, if, than, because, while"},
    {"DO", "do"},
    {"DO*", "don't"},
    {"DOD", "did"},
    {"DOD*", "didn't"},
    {"DOZ", "does"},
    {"DOZ*", "doesn't"},
    {"DT", "singular determiner: this, that, each, another"},
    {"DT$", "singular determiner with the possessive ending: another's"},
    {"DTI", "determiner singular or plural: some, any"},
    {"DTS", "plural determiner: these, those"},
    {"DTX", "determiner that also pairs clauses: either, neither"},
    {"EX", "there of existence: there is, there are"},
    {"HV", "have"},
    {"HV*", "haven't"},
    {"HVD", "had, past tense"},
    {"HVD*", "hadn't"},
    {"HVG", "having"},
    {"HVN", "had, past participle"},
    {"HVZ", "has"},
    {"HVZ*", "hasn't"},
    {"IN", "preposition: of, in, for, with, by"},
    {"JJ", "adjective: new, good, own"},
    {"JJ$", "adjective with the possessive ending"},
    {"JJR", "comparative adjective: better, greater, larger"},
    {"JJS", "adjective superlative in sense: main, chief, top"},
    {"JJT", "superlative adjective: best, greatest, largest"},
    {"MD", "modal auxiliary: would, will, can, could, may, must"},
    {"MD*", "modal with not: cannot, can't, won't, couldn't"},
    {"NIL", "a word the corpus left without a tag"},
    {"NN", "common noun, singular or mass: time, man, world; also Dr. and $1"},
    {"NN$", "singular common noun with the possessive ending: man's, year's"},
    {"NNS", "plural common noun: years, people, men; also sums of dollars ($100, $4.5)"},
    {"NNS$", "plural common noun with the possessive ending: children's, men's"},
    {"NP", "proper noun, singular: John, York; also Mr., Mrs."},
    {"NP$", "singular proper noun with the possessive ending: America's"},
    {"NPS", "plural proper noun: Americans, Democrats"},
    {"NPS$", "plural proper noun with the possessive ending: Yankees'"},
    {"NR", "noun used as an adverb: home, today, Sunday, west"},
    {"NR$", "such a noun with the possessive ending: today's"},
    {"NRS", "such a noun in the plural: Sundays"},
    {"OD", "ordinal number: first, second, 18th"},
    {"PN", "pronoun of quantity: one, something, nothing, everyone"},
    {"PN$", "such a pronoun with the possessive ending: one's, anyone's"},
    {"PP$", "possessive determiner: my, his, her, its, their"},
    {"PP$$", "possessive pronoun standing alone: mine, ours, yours, theirs"},
    {"PPL", "singular reflexive pronoun: myself, himself, itself"},
    {"PPLS", "plural reflexive pronoun: ourselves, themselves"},
    {"PPO", "personal pronoun as an object: me, him, it, them"},
    {"PPS", "third person singular pronoun as a subject: he, she, it"},
    {"PPSS", "other personal pronoun as a subject: I, we, you, they"},
    {"QL", "qualifier of an adjective or adverb: very, so, too, as (as long as)"},
    {"QLP", "qualifier after its word: enough, indeed"},
    {"RB", "adverb: only, now, then, also"},
    {"RB$", "adverb with the possessive ending: else's"},
    {"RBR", "comparative adverb: later, more, better"},
    {"RBT", "superlative adverb: most, best"},
    {"RN", "adverb of place or time used as a noun: here, then"},
    {"RP", "particle of a phrasal verb, or adverb: up, out, off (give up)"},
    {"TO", "to before a verb (to go)"},
    {"UH", "interjection: oh, well, yes"},
    {"VB", "verb, base form: make, see, go"},
    {"VBD", "verb, past tense: said, came, went"},
    {"VBG", "verb, -ing form: going, making"},
    {"VBN", "verb, past participle: made, given, done"},
    {"VBZ", "verb, third person singular present: seems, says"},
    {"WDT", "wh- determiner: which, what, whatever"},
    {"WP$", "wh- possessive: whose"},
    {"WPO", "wh- pronoun as an object: whom, what, that"},
    {"WPS", "wh- pronoun as a subject: who, which, that, what"},
    {"WQL", "wh- qualifier: how (how long)"},
    {"WRB", "wh- adverb: when, where, why, how"},
};

// The span takes its length from the array, so a row added to the table reaches callers and the
// lookup alike with no count to update.
std::span<const sens_tag> glossaire_brown() { return GLOSSAIRE; }

// Compares whole tags, so "BE" does not match the row "BED". The pointer returned is to a string
// literal and stays valid; nullptr means the tag has no row of its own.
static const char *cherche(std::string_view tag) {
  for (const sens_tag &s : GLOSSAIRE)
    if (tag == s.tag) return s.sens;
  return nullptr;
}

// The meaning of the part before a colon: "adjective: new, good" gives "adjective".
static std::string_view avant_exemples(std::string_view sens) { return sens.substr(0, sens.find(':')); }

// The order of the tests decides how a composite is read. The whole tag comes first, so "BED*"
// gives its own row, "weren't", and not a phrase built from "BED". Once a form matches, its branch
// returns, even with an empty result. Each recursive call gets a strictly shorter string, so the
// recursion ends.
std::string sens_brown(std::string_view tag) {
  std::string t(tag);
  // Only ASCII letters change, whatever the locale; the signs that the later tests look for stay
  // as they are.
  for (char &c : t)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  if (const char *s = cherche(t)) return s;
  // Tested before the suffixes, so that "foreign word" leads the phrase: "FW-JJ-TL" gives "foreign
  // word, as adjective, in a title". The size test leaves a bare "FW-" without a meaning.
  if (t.size() > 3 && t.compare(0, 3, "FW-") == 0) {
    std::string suite = sens_brown(std::string_view(t).substr(3));
    return suite.empty() ? "" : "foreign word, as " + std::string(avant_exemples(suite));
  }
  static const struct {
    const char *suffixe, *sens;
  } SUFFIXES[] = {{"-TL", "in a title"}, {"-HL", "in a heading"}, {"-NC", "cited as a word"}};
  // One suffix is removed per call, from the right, and the recursion takes the others: "JJ-TL-HL"
  // gives "adjective, in a title, in a heading". A tag can end with only one of the three, so
  // their order in the array does not matter.
  for (const auto &s : SUFFIXES) {
    const std::string_view suffixe = s.suffixe;
    if (t.size() > suffixe.size() && std::string_view(t).ends_with(suffixe)) {
      std::string base = sens_brown(std::string_view(t).substr(0, t.size() - suffixe.size()));
      return base.empty() ? "" : std::string(avant_exemples(base)) + ", " + s.sens;
    }
  }
  // Cuts at the first plus sign and leaves later ones to the call on the right part. Both sides
  // must be non-empty. Coming before the star test, this keeps a final star with its own half:
  // "MD+HV*" gives "contraction of modal auxiliary and haven't".
  size_t plus = t.find('+');
  if (plus != std::string::npos && plus > 0 && plus + 1 < t.size()) {
    std::string a = sens_brown(std::string_view(t).substr(0, plus)), b = sens_brown(std::string_view(t).substr(plus + 1));
    return a.empty() || b.empty() ? "" : "contraction of " + std::string(avant_exemples(a)) + " and " +
                                             std::string(avant_exemples(b));
  }
  // Reached only by starred tags without a row: "HVG*" gives "having, with not". The size test
  // comes first, so back() is never called on an empty string, and a doubled star is refused
  // instead of being peeled twice.
  if (t.size() > 1 && t.back() == '*' && t[t.size() - 2] != '*') {
    std::string base = sens_brown(std::string_view(t).substr(0, t.size() - 1));
    return base.empty() ? "" : std::string(avant_exemples(base)) + ", with not";
  }
  return "";
}
